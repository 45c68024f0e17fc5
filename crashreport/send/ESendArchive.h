#pragma once

#include <string>
#include <vector>

// The archive a report is sent in. Names are 8-bit text in code page 936.
namespace crashreport {

struct TSendContext;

// Writes the existing files of `files` into `zipName`, each under its bare
// file name, in list order; an empty password means no encryption. An empty
// list writes nothing. False when the archive could not be created.
bool ZipAttachedFiles(const std::string& zipName, const std::string& password, const std::vector<std::string>& files);

// The attachments of a branch: the report's files for an e-mail or for the
// web, as the program's attached-files event leaves them, those that exist
// zipped with the options' archive password. The archive's name then stands
// for them all in the context's attachments, also when it could not be
// written (every road sends a missing archive as no attachment).
void PrepareAttachments(TSendContext& context, bool forEmail);

}  // namespace crashreport
