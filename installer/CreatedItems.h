#pragma once

#include <string>
#include <vector>

namespace installer {

// The files and folders this installation made: what a failed install
// takes away again. Anything that was there before (the user's own files,
// a folder the user chose, an earlier installation's files) is never
// recorded and so never removed. Nothing is enumerated on removal, so a
// junction or link planted in the tree is removed as a link, never
// followed.
class CreatedItems {
public:
    // Creates a folder with its missing parents, recording each one made;
    // true when the folder exists afterwards.
    bool CreateFolders(const std::wstring& folder);
    // Records what writing the file `path` will make: the file, and the
    // folders on its way that do not exist yet. Call it before writing.
    void WillWriteFile(const std::wstring& path);

    // Deletes the recorded files, then removes the recorded folders,
    // deepest first, each only when empty (whatever the user put in it
    // keeps it). Failures leave the item where it is.
    void RemoveAll();

    const std::vector<std::wstring>& Files() const { return files_; }
    const std::vector<std::wstring>& Folders() const { return folders_; }

    // Records the folders among `folder` and its parents that do not exist
    // yet, parents first, for someone else to make.
    void CreateFoldersLater(const std::wstring& folder);

private:

    std::vector<std::wstring> files_;
    std::vector<std::wstring> folders_;
};

}  // namespace installer
