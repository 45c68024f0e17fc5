#pragma once

#include "ziplib/akCabGbls.h"

// The zip library's start-up and shutdown, as one object that the program
// makes first and lets go last (instead of static initialisers of
// unspecified order): the cabinet.dll bindings of the archive-library
// residue, which never fail (stand-ins take the place of what cannot be
// loaded). The rest of the library needs no start-up: its record
// signatures are constants, and whoever streams object lists hands them a
// class registry of its own.
namespace ziplib {

class TZipLibrary {
public:
    // Binds the system folder's cabinet.dll.
    TZipLibrary() : TZipLibrary(SystemLibraryLoader()) {}
    explicit TZipLibrary(TLibraryLoader& loader) : arcKit_(loader) {}

    const TArcKit& ArcKit() const { return arcKit_; }

private:
    TArcKit arcKit_;
};

}  // namespace ziplib
