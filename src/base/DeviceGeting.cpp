#include "base/DeviceGeting.h"

#include "base/CryptGeting.h"
#include "base/DateTime.h"
#include "base/DeviceData.h"
#include "base/Masking.h"
#include "base/Settings.h"
#include "base/StringGeting.h"

#include <QString>

#include <cstdio>
#include <filesystem>
#include <random>

#ifndef QUELMAR_VERSION_BUILD
#define QUELMAR_VERSION_BUILD 0
#endif

namespace {

bool IsProgramFile(const std::string& aFileName) {
    std::error_code ec;
    return !aFileName.empty() && std::filesystem::equivalent(aFileName, ProgramFile(), ec) && !ec;
}

std::string Trimmed(const std::string& aText) {
    size_t b = aText.find_first_not_of(' ');
    if (b == std::string::npos) return "";
    size_t e = aText.find_last_not_of(' ');
    return aText.substr(b, e - b + 1);
}

}  // namespace

std::string ProgramFile() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.string();
}

std::string FileVersion(const std::string& aFileName) {
    if (!IsProgramFile(aFileName)) return "";
    char buf[64];
    std::snprintf(buf, sizeof buf, "v%d.%d.%d build %d", QUELMAR_VERSION_MAJOR, QUELMAR_VERSION_MINOR,
                  QUELMAR_VERSION_PATCH, QUELMAR_VERSION_BUILD);
    return buf;
}

std::string FileVersion() { return FileVersion(ProgramFile()); }

std::string FileVersionSimple(const std::string& aFileName) {
    if (!IsProgramFile(aFileName)) return "";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d.%d.%d", QUELMAR_VERSION_MAJOR, QUELMAR_VERSION_MINOR, QUELMAR_VERSION_PATCH);
    return buf;
}

std::string FileVersionSimple() { return FileVersionSimple(ProgramFile()); }

std::string DeviceIDSource(const std::string& aApplicationKey, const TDeviceData& aDevice) {
    std::string processors;
    for (uint64_t id : aDevice.ProcessorIDs) {
        if (!processors.empty()) processors += "+";
        processors += QString::number(static_cast<qulonglong>(id), 16).toUpper().toStdString();
    }
    std::string memory;
    for (const std::string& part : aDevice.MemoryPartNumbers) {
        std::string p = Trimmed(part);
        if (p.empty()) continue;
        if (!memory.empty()) memory += "+";
        memory += p;
    }
    return aApplicationKey + "+" + processors + "+" + aDevice.BaseBoardSerial + "+" + memory + "+" +
           aApplicationKey;
}

std::string DeviceIDOf(const std::string& aSource) {
    std::string id = QString::fromStdString(Base64Encode(CryptMD5(aSource))).toUpper().toStdString();
    if (!id.empty() && id.back() == '=') id.pop_back();
    return id;
}

std::string LoadDeviceID() {
    std::string key = LoadRegistry("ApplicationKey");
    if (key.empty()) {
        TDateTimeParts p = DecodeDateTime(Now());
        char stamp[64];
        std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d+%02d:%02d:%02d", p.Year, p.Month, p.Day, p.Hour,
                      p.Minute, p.Second);
        thread_local std::mt19937 generator{std::random_device{}()};
        int r = std::uniform_int_distribution<int>(0, 15)(generator);
        key = CryptMD5(std::string(stamp) + "+" + GetRandomChars(r));
        SaveRegistry("ApplicationKey", key);
    }
    RegisterSecret("application key", key);
    return DeviceIDOf(DeviceIDSource(key, ReadDeviceData()));
}
