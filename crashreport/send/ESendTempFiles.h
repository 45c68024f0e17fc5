#pragma once

#include "crashreport/log/EReportFiles.h"

#include <string>

// The files a send writes in the temporary folder: the copy of the report
// to send (named like the log), the program's last web page and the XML log,
// and the archive the branches zip. All of them are deleted when the send is
// over, whatever happened; a CGI program's last page is left to the web
// server, which reads it.
namespace crashreport {

struct TSendReport;

class TSendTempFiles {
public:
    // `report` must outlive the object. Nothing is written yet.
    explicit TSendTempFiles(const TSendReport& report) : report_(report) {}
    TSendTempFiles(const TSendTempFiles&) = delete;
    TSendTempFiles& operator=(const TSendTempFiles&) = delete;
    ~TSendTempFiles();

    // Writes the report copy (ending in three line breaks), the last web
    // page when one was captured and the XML log when the options attach it.
    // Throws on a failed write.
    void Write() const;

private:
    const TSendReport& report_;
};

}  // namespace crashreport
