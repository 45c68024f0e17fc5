/*
 * Gathers the library's user-facing and exception texts as constexpr char arrays, with the message
 * numbers passed alongside some of them to OnHandleMessage. Some entries are fragments joined with
 * other text rather than whole messages.
 */
#pragma once

// Every text the zip library shows or puts into its exceptions, in one place.
namespace ziplib::texts {

inline constexpr char kNotAZipFile[] = "Not a valid zip file!";
inline constexpr char kIncompleteZip[] = "Incomplete Zip File";
inline constexpr char kPrematureEnd[] = "Premature end of file reached";
inline constexpr char kCanceledZipName[] = "User canceled setting zip file name.";
inline constexpr char kCanceledDestDir[] = "User canceled Set Desination Directory";
inline constexpr char kCanceledNewDisk[] = "User canceled loading new disk.";
inline constexpr char kBiggerThanUncompressed[] = "File is larger than uncompressed size!";
inline constexpr char kCantWrite[] = "Cant write uncompressed file";
inline constexpr char kZlibError[] = "error";
inline constexpr char kNotEnoughDiskSpace[] = "Not enough free disk space to extract the archive";
// Holds a printf-style %d, so it must be formatted with an int index before being shown.
inline constexpr char kIndexOutOfRange[] = "Index %d is out of range";

// The trailing space here and the leading space of kOfMultiDiskSet leave room for the text placed
// between the two.
inline constexpr char kInsertDisk[] = "Please insert disk ";
inline constexpr char kOfMultiDiskSet[] = " of the multi-disk set.";
inline constexpr char kReplaceExisting[] = "Replace existing file ";
inline constexpr char kFileExistsAlert[] = "File Exists Alert";
inline constexpr char kUnknownMethod[] = "Unknown Compression Method";
inline constexpr char kZipError[] = "Zip Error";
inline constexpr char kOpenZipFile[] = "Open a Zip File";
inline constexpr char kSelectDestDir[] = "Select Destination Directory";
// Four name|pattern pairs in the form TZipPrompts::OpenFile takes; the zip pair comes first, which
// OpenFile's filter index of 1 selects.
inline constexpr char kZipFileFilter[] =
    "Zip Files (*.ZIP)|*.zip|SFX Files (*.EXE)|*.exe|Jar Files (*.JAR)|*.jar|All Files (*.*)|*.*";

// Message numbers handed to OnHandleMessage with the texts above.
inline constexpr int kInsertDiskMessage = 184;
inline constexpr int kReplaceExistingMessage = 196;
inline constexpr int kUnknownMethodMessage = 197;

}  // namespace ziplib::texts
