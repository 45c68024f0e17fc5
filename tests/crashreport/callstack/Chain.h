#pragma once

// A chain of procedures that cannot be inlined, spread over two source
// files and a library: LevelA1 -> LevelB1 -> LevelA2 -> the library ->
// LevelB2 -> the probe. Recurse calls itself `depth` times, then the probe.
namespace chain {

using Probe = int (*)();

int LevelA1(int depth, Probe probe);
int LevelA2(int depth, Probe probe);
int LevelB1(int depth, Probe probe);
int LevelB2(int depth, Probe probe);
int Recurse(int depth, Probe probe);

}  // namespace chain
