#include "base/DeviceData.h"

#include <fstream>
#include <set>
#include <sstream>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

std::string ReadWholeFile(const std::string& aPath) {
    std::ifstream f(aPath, std::ios::binary);
    if (!f) return "";
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

constexpr unsigned char TypeBaseBoard = 2;
constexpr unsigned char TypeProcessor = 4;
constexpr unsigned char TypeMemoryDevice = 17;
constexpr unsigned char TypeEndOfTable = 127;

}  // namespace

TDeviceData ParseSMBIOSTable(const std::string& aTable) {
    TDeviceData data;
    const auto* t = reinterpret_cast<const unsigned char*>(aTable.data());
    const size_t size = aTable.size();
    size_t pos = 0;
    while (pos + 4 <= size) {
        const unsigned char type = t[pos];
        const size_t length = t[pos + 1];
        if (length < 4 || pos + length > size) break;
        // The string set follows the formatted area and ends with two NULs.
        std::vector<std::string> strings;
        size_t s = pos + length;
        std::string current;
        while (s < size) {
            if (t[s] == 0) {
                if (current.empty()) break;
                strings.push_back(current);
                current.clear();
            } else {
                current += static_cast<char>(t[s]);
            }
            ++s;
        }
        if (strings.empty() && s + 1 < size && t[s] == 0 && t[s + 1] == 0) ++s;
        auto stringAt = [&](size_t aOffset) -> std::string {
            if (aOffset >= length) return "";
            unsigned index = t[pos + aOffset];
            return index == 0 || index > strings.size() ? "" : strings[index - 1];
        };
        if (type == TypeProcessor && length >= 0x10) {
            uint64_t id = 0;
            for (int b = 7; b >= 0; --b) id = (id << 8) | t[pos + 8 + b];
            data.ProcessorIDs.push_back(id);
        } else if (type == TypeBaseBoard) {
            data.BaseBoardSerial = stringAt(0x07);
        } else if (type == TypeMemoryDevice && length > 0x1A) {
            data.MemoryPartNumbers.push_back(stringAt(0x1A));
        }
        if (type == TypeEndOfTable) break;
        pos = s + 1;
    }
    return data;
}

TDeviceData ReadDeviceData(const std::string& aRoot) {
    std::string table = ReadWholeFile(aRoot + "/sys/firmware/dmi/tables/DMI");
    if (!table.empty()) return ParseSMBIOSTable(table);

    TDeviceData data;
    std::string serial = ReadWholeFile(aRoot + "/sys/class/dmi/id/board_serial");
    while (!serial.empty() && (serial.back() == '\n' || serial.back() == '\r')) serial.pop_back();
    data.BaseBoardSerial = serial;

    uint64_t id = 0;
    bool haveId = false;
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
        id = (static_cast<uint64_t>(edx) << 32) | eax;
        haveId = true;
    }
#endif
    if (haveId) {
        std::istringstream cpuinfo(ReadWholeFile(aRoot + "/proc/cpuinfo"));
        std::set<std::string> packages;
        bool anyProcessor = false;
        for (std::string line; std::getline(cpuinfo, line);) {
            if (line.rfind("processor", 0) == 0) anyProcessor = true;
            if (line.rfind("physical id", 0) == 0) packages.insert(line.substr(line.find(':') + 1));
        }
        size_t count = packages.empty() ? (anyProcessor ? 1 : 0) : packages.size();
        data.ProcessorIDs.assign(count, id);
    }
    return data;
}
