#pragma once

#include <string>

// The roads by which an exception reaches the central handler, one crash per
// road for check_fault_roads.py: each raise is a call of its own function
// (found by name in the program's DWARF copy), made on the main thread or on
// a thread that a function of its own creates; and a report with a stack
// given as text, as a library hands it over.
namespace fault_roads {

// Runs the road `name`; false for a name that is no road.
bool Run(const std::string& name);

}  // namespace fault_roads
