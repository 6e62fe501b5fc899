#pragma once
// What the network benches' machines report, and the designs they report.
#include "bench/BenchDesign.h"
#include "machine/ReplyFrame.h"

#include <QHostAddress>
#include <QTcpServer>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace benchdesign {

// A "PI" reply naming design number, name and 1000 stitches.
inline std::vector<std::uint8_t> InfoReply(std::uint8_t number, const std::string& name) {
    std::vector<std::uint8_t> data(40, 0);
    data[0] = 1;
    data[1] = number;
    for (std::size_t i = 0; i < 8 && i < name.size(); ++i)
        data[3 + i] = static_cast<std::uint8_t>(name[i]);
    const std::uint32_t stitches = 1024 + 1000;
    for (int i = 0; i < 4; ++i)
        data[13 + i] = static_cast<std::uint8_t>(stitches >> (8 * i));
    data[23] = 2;
    return TReplyFrame::Make('M', 'P', 'I', 0xFF, data);
}

// A design of about the given size as real fills make them.
inline bool WriteDesignOfSize(const std::filesystem::path& path, std::uintmax_t bytes) {
    constexpr int kSampleRecords = 100000;
    if (!WriteLargeDesign(path, kSampleRecords))
        return false;
    const double bytesPerRecord = static_cast<double>(std::filesystem::file_size(path)) / kSampleRecords;
    return WriteLargeDesign(path, static_cast<int>(static_cast<double>(bytes) / bytesPerRecord));
}

// A loopback port free now, for the server to listen on.
inline int FreeLoopbackPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace benchdesign
