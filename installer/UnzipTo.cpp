#include "installer/UnzipTo.h"

#include "framework/CodePage.h"
#include "ziplib/ZipPaths.h"

#include <stdexcept>

namespace installer {
namespace {

// Records what the component is about to make, and forgets `created` when
// the unpacking ends.
class RecordCreatedItems {
public:
    RecordCreatedItems(ziplib::TArcZip& arczp1, CreatedItems& created) : arczp1_(arczp1) {
        // Files are announced one by one, under the name they are written
        // to, once their path has passed the component's checks.
        arczp1.OnStartUnZip = [&created](ziplib::TArcUnZip&, int, std::string& name, bool&) {
            created.WillWriteFile(framework::Cp936ToWide(name));
        };
        // Folder entries are made unannounced: they are recorded up front,
        // those the component would refuse left out.
        arczp1.OnStartUnZipInfo = [&created](ziplib::TArcUnZip& zip, int, int64_t, bool&) {
            for (int i = 0; i < zip.Count(); ++i) {
                const std::string name = zip.Filename(i);
                if (!name.ends_with('\\')) continue;
                const std::optional<std::string> folder =
                    ziplib::ResolveOutputFolder(zip.DestDir(), name, true, zip.RelativePathList);
                if (folder) created.CreateFoldersLater(framework::Cp936ToWide(*folder));
            }
        };
    }
    RecordCreatedItems(const RecordCreatedItems&) = delete;
    RecordCreatedItems& operator=(const RecordCreatedItems&) = delete;
    ~RecordCreatedItems() {
        arczp1_.OnStartUnZip = nullptr;
        arczp1_.OnStartUnZipInfo = nullptr;
    }

private:
    ziplib::TArcZip& arczp1_;
};

}  // namespace

void UnzipTo(ziplib::TArcZip& arczp1, const std::string& archive, const std::string& destFolder,
             CreatedItems& created) {
    const RecordCreatedItems recording(arczp1, created);
    arczp1.SetZipName(archive);
    arczp1.SetDestDir(destFolder);
    arczp1.DoAll = true;
    arczp1.RecreateDirs = true;
    arczp1.OverwriteMode = ziplib::TUZOverwriteMode::Always;
    arczp1.SetRelativePaths(true);
    arczp1.AddDirEntriesOnRecurse = true;
    arczp1.FilesList.push_back("*.*");
    arczp1.SetStorePaths(true);
    const int extracted = arczp1.UnZip();
    // With these settings every entry is selected: whatever the component
    // skipped (damaged data, a file it could not write, an unsafe path) is
    // missing from the installation.
    if (extracted != arczp1.Count()) {
        throw std::runtime_error("only " + std::to_string(extracted) + " of the " + std::to_string(arczp1.Count()) +
                                 " entries of " + framework::Cp936ToUtf8(archive) + " could be extracted");
    }
}

}  // namespace installer
