#include "installer/UnzipTo.h"

#include "framework/CodePage.h"
#include "ziplib/ZipPaths.h"

#include <stdexcept>

namespace installer {
namespace {

// The install step's handlers of the component's events, for one
// unpacking: they record what the component is about to make, and ask about
// files in use.
class InstallStepEvents {
public:
    InstallStepEvents(ziplib::TArcZip& arczp1, CreatedItems& created, const RetryFileInUse& retryInUse)
        : arczp1_(arczp1) {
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
        // An existing file that another program holds is asked about; any
        // other entry left out is a fault of the package.
        arczp1.OnSkippingFile = [&retryInUse](ziplib::TArcUnZip&, ziplib::TSkipReason reason,
                                              const std::string& name, int, bool& retry) {
            if (reason != ziplib::TSkipReason::srFileOpenError) return;
            const std::wstring file = framework::Cp936ToWide(name);
            if (!retryInUse || !retryInUse(file)) throw FileStillInUse(file);
            retry = true;
        };
    }
    InstallStepEvents(const InstallStepEvents&) = delete;
    InstallStepEvents& operator=(const InstallStepEvents&) = delete;
    ~InstallStepEvents() {
        arczp1_.OnStartUnZip = nullptr;
        arczp1_.OnStartUnZipInfo = nullptr;
        arczp1_.OnSkippingFile = nullptr;
    }

private:
    ziplib::TArcZip& arczp1_;
};

}  // namespace

void UnzipTo(ziplib::TArcZip& arczp1, const std::string& archive, const std::string& destFolder,
             CreatedItems& created, const RetryFileInUse& retryInUse) {
    const InstallStepEvents events(arczp1, created, retryInUse);
    arczp1.SetZipName(archive);
    arczp1.SetDestDir(destFolder);
    arczp1.DoAll = true;
    arczp1.RecreateDirs = true;
    arczp1.OverwriteMode = ziplib::TUZOverwriteMode::Always;
    arczp1.SetRelativePaths(true);
    arczp1.AddDirEntriesOnRecurse = true;
    arczp1.FilesList.push_back("*.*");
    arczp1.SetStorePaths(true);
    // Windows refuses to replace a read-only file, which an earlier
    // installation's files may well be.
    arczp1.ReplaceReadOnly = true;
    const int extracted = arczp1.UnZip();
    // With these settings every entry is selected: whatever the component
    // skipped (damaged data, a file it could not write, an unsafe path, a
    // device name, data another entry owns) is missing from the
    // installation.
    if (extracted != arczp1.Count()) {
        throw std::runtime_error("only " + std::to_string(extracted) + " of the " + std::to_string(arczp1.Count()) +
                                 " entries of " + framework::Cp936ToUtf8(archive) + " could be extracted");
    }
}

}  // namespace installer
