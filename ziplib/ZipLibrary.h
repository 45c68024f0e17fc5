#pragma once

// Start-up and shutdown of the zip library, called by the program (first
// and last) instead of static initialisers of unspecified order: the class
// registry of the object lists, the zip signatures, then the cabinet.dll
// bindings of the archive-library residue (which never fail: stand-ins take
// the place of what cannot be loaded). Calls may nest; the first starts the
// library and the matching last shuts it down.
namespace ziplib {

void InitializeZipLibrary();
void FinalizeZipLibrary();

}  // namespace ziplib
