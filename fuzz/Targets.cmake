# The fuzz targets, by reader: each names the reader's sources (what it
# reads with) and the folders of kept inputs under the reader's tests.

fuzz_target(jdbg
    SOURCES crashreport/debuginfo/EDebugBinary.cpp crashreport/core/ETextHelpers.cpp crashreport/core/ECoreText.cpp
    FIXTURES tests/crashreport/debuginfo/hostile/jdbg)

fuzz_target(appinfo_block
    SOURCES installer/AppendedBlock.cpp installer/uEncrypt.cpp tools/appinfo-pack/AppInfoEncoder.cpp
    LIBS host_code_page)

fuzz_target(zip_inflate
    SOURCES ziplib/StandardMethods.cpp ziplib/EntryInput.cpp
    LIBS ZLIB::ZLIB)

fuzz_target(zip_unshrink
    SOURCES ziplib/Unshrink.cpp ziplib/EntryInput.cpp)

fuzz_target(zip_unreduce
    SOURCES ziplib/Unreduce.cpp ziplib/EntryInput.cpp)

fuzz_target(zip_explode
    SOURCES ziplib/Explode.cpp ziplib/EntryInput.cpp)

fuzz_target(zlib_buffer
    SOURCES crashreport/codecs/EZlib.cpp
    LIBS ZLIB::ZLIB)

fuzz_target(page_codec
    SOURCES database/CodecFile.cpp database/PageCodec.cpp database/PageTransform.cpp
    LIBS ciphers sqlite3_native)

fuzz_target(debug_map
    SOURCES crashreport/debuginfo/EDebugMap.cpp)

fuzz_target(td32
    SOURCES crashreport/debuginfo/EDebugTD32.cpp crashreport/debuginfo/EDebugTD32Symbols.cpp
            crashreport/core/ECoreText.cpp crashreport/core/ETextHelpers.cpp)

fuzz_target(zip_directory
    SOURCES ziplib/ZipDirectory.cpp ziplib/azZipObj.cpp ziplib/azZipObj.EndCentral.cpp ziplib/azZipObj.SortedZip.cpp
            ziplib/azCntn.cpp ziplib/AzLib.cpp ziplib/Stream.cpp
    LIBS host_code_page PkgConfig::MINIZIP)

fuzz_target(rvdata
    SOURCES crashreport/callstack/ERVData.cpp crashreport/callstack/ERVDebugData.cpp
            crashreport/core/ECoreOptionsStream.cpp crashreport/core/ECoreOptionValues.cpp crashreport/core/EConsts.cpp
            crashreport/codecs/EZlib.cpp crashreport/codecs/EBase64.cpp framework/Base64.cpp
            crashreport/core/ETextHelpers.cpp crashreport/core/ECoreText.cpp
    LIBS ciphers ZLIB::ZLIB)

fuzz_target(options_stream
    SOURCES crashreport/core/ECoreOptionsStream.cpp crashreport/core/ECoreOptionValues.cpp crashreport/core/EConsts.cpp
    FIXTURES tests/crashreport/core/hostile/options_stream)

fuzz_target(http_answer
    SOURCES framework/HttpResponseHead.cpp framework/HttpRedirect.cpp framework/HttpClient.cpp
            installer/PieceAnswer.cpp
    LIBS host_code_page)

fuzz_target(html_form
    SOURCES crashreport/send/EHTMLScanner.cpp crashreport/core/ECoreText.cpp)

fuzz_target(dns_reply
    SOURCES crashreport/send/EDnsMessage.cpp crashreport/core/ECoreText.cpp
    LIBS host_code_page)

fuzz_target(smtp_reply
    SOURCES crashreport/send/ESMTPReply.cpp)

fuzz_target(log_file
    SOURCES crashreport/log/ELogReports.cpp crashreport/log/ELogItem.cpp
    FIXTURES tests/crashreport/log/hostile/log_file)

fuzz_target(log_xml
    SOURCES crashreport/log/ELogXML.cpp crashreport/log/ELogReports.cpp crashreport/log/ELogItem.cpp
            crashreport/log/EXMLBuilder.cpp crashreport/codecs/EBase64.cpp framework/Base64.cpp
            crashreport/core/ECoreText.cpp
    LIBS ciphers host_code_page)

fuzz_target(pe_headers
    SOURCES crashreport/machinecode/EPEHeaders.cpp)

fuzz_target(deflated_bitmap
    SOURCES framework/DeflatedBmpReader.cpp
    LIBS ZLIB::ZLIB)

fuzz_target(web_page
    SOURCES crashreport/web/EWebPageCapture.cpp)

fuzz_target(shared_options
    SOURCES crashreport/core/ESharedOptionsLayout.cpp crashreport/core/ECoreOptionsStream.cpp
            crashreport/core/ECoreOptionValues.cpp crashreport/core/EConsts.cpp
    FIXTURES tests/crashreport/core/hostile/shared_options)
