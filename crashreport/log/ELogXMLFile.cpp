/*
 * Writes the whole XML document of a log in one call, converting the code page 936 file name to a
 * wide path.
 */
#include "crashreport/log/ELogXML.h"

#include "framework/CodePage.h"
#include "framework/File.h"

namespace crashreport {

void SaveToXMLFile(const TLogReports& log, const std::string& fileName) {
    const std::string text = GetXMLText(log);
    framework::File file = framework::File::Create(framework::Cp936ToWide(fileName));
    file.Write(text.data(), text.size());
}

}  // namespace crashreport
