/*
 * Checks how a device identifier is made from hardware data and a key, and what the program's
 * version texts look like. Small builders put together a binary SMBIOS table, ParseSMBIOSTable
 * turns it into TDeviceData, DeviceIDSource joins that data with the key into one text, and
 * DeviceIDOf reduces the text to the identifier. LoadDeviceID runs the whole path and keeps its
 * key in the registry, so the identifier stays the same as long as the key and the hardware data
 * do.
 */
#include "StoreFixture.h"

#include "base/DeviceData.h"
#include "base/DeviceGeting.h"

#include <regex>

namespace {

// One SMBIOS structure: header, formatted area after the header, strings.
std::string Structure(unsigned char aType, std::string aFormatted, const std::vector<std::string>& aStrings) {
    std::string s;
    s += static_cast<char>(aType);
    // The length byte covers the four header bytes and the formatted area, but not the strings
    // behind them.
    s += static_cast<char>(4 + aFormatted.size());
    s += std::string("\x34\x12", 2);
    s += aFormatted;
    for (const std::string& str : aStrings) s += str + std::string(1, '\0');
    // The string area ends with two zero bytes. After a last string its own terminator is the
    // first of them; without strings it has to be added here.
    if (aStrings.empty()) s += std::string(1, '\0');
    s += std::string(1, '\0');
    return s;
}

std::string Processor(uint64_t aId) {
    std::string f(0x28 - 4, '\0');
    // Field offsets count from the start of the structure while f begins after the header, hence
    // the - 4. The low byte comes first: 0x1234 is written as 34 12 and six zero bytes.
    for (int b = 0; b < 8; ++b) f[0x08 - 4 + b] = static_cast<char>((aId >> (8 * b)) & 0xFF);
    return Structure(4, f, {});
}

std::string MemoryDevice(const std::string& aPartNumber) {
    std::string f(0x28 - 4, '\0');
    // The field holds a string number counted from 1, and 0 means no string. The filler "x" below
    // is needed because an empty string would end the string area early.
    f[0x1A - 4] = aPartNumber.empty() ? 0 : 2;
    return Structure(17, f, {"DIMM 0", aPartNumber.empty() ? "x" : aPartNumber});
}

}  // namespace

TEST(DeviceData, ReadsProcessorBoardAndMemoryFromTheSMBIOSTable) {
    std::string baseBoard(0x0F - 4, '\0');
    baseBoard[0x07 - 4] = 3;
    std::string table = Processor(0xBFEBFBFF000906EAull) + Processor(0x1234) +
                        Structure(2, baseBoard, {"Maker", "Board", "SN-OLD"}) +
                        Structure(2, baseBoard, {"Maker", "Board", "SN123"}) + MemoryDevice("  M1  ") +
                        MemoryDevice("") + MemoryDevice("M2") + Structure(127, "", {}) + Processor(99);
    TDeviceData data = ParseSMBIOSTable(table);
    EXPECT_EQ(data.ProcessorIDs, (std::vector<uint64_t>{0xBFEBFBFF000906EAull, 0x1234}));  // none after the end
    EXPECT_EQ(data.BaseBoardSerial, "SN123");  // of the last base board
    EXPECT_EQ(data.MemoryPartNumbers, (std::vector<std::string>{"  M1  ", "", "M2"}));

    // A cut table does not read past its end.
    TDeviceData cut = ParseSMBIOSTable(table.substr(0, 30));
    EXPECT_LE(cut.ProcessorIDs.size(), 1u);
}

TEST(DeviceData, MissingSourcesGiveEmptyTexts) {
    TTempFolder root;
    TDeviceData data = ReadDeviceData(root.Path());
    EXPECT_EQ(data.BaseBoardSerial, "");
    EXPECT_TRUE(data.MemoryPartNumbers.empty());
    EXPECT_TRUE(data.ProcessorIDs.empty());  // no processors listed
}

TEST(DeviceID, SourceTextAndIdentifier) {
    TDeviceData data;
    data.ProcessorIDs = {0xBFEBFBFF000906EAull};
    data.BaseBoardSerial = "SN123";
    data.MemoryPartNumbers = {" M1 ", "   ", "M2"};
    std::string source = DeviceIDSource("KEY", data);
    // The key stands at both ends, memory texts are trimmed and the blank one is left out.
    EXPECT_EQ(source, "KEY+BFEBFBFF000906EA+SN123+M1+M2+KEY");
    EXPECT_EQ(DeviceIDOf(source), "NTJGNEIWN0EWNDKXQJQ0MERFMDBFNDGZMEVBNZCXNKI");
    // Processor, serial and memory leave three empty places, hence four plus signs.
    EXPECT_EQ(DeviceIDSource("K", TDeviceData{}), "K++++K");
}

class DeviceIDTest : public StoreTest {};

TEST_F(DeviceIDTest, KeyIsCreatedOnceAndTheIdentifierStaysTheSame) {
    // Has to come before LoadDeviceID, which creates the key.
    ASSERT_EQ(LoadRegistry("ApplicationKey"), "");
    std::string first = LoadDeviceID();
    std::string key = LoadRegistry("ApplicationKey");
    EXPECT_TRUE(std::regex_match(key, std::regex("^[0-9A-F]{32}$"))) << key;
    EXPECT_EQ(first.size(), 43u);
    EXPECT_TRUE(std::regex_match(first, std::regex("^[A-Z0-9+/]{43}$"))) << first;
    EXPECT_EQ(LoadDeviceID(), first);
    EXPECT_EQ(LoadRegistry("ApplicationKey"), key);
    EXPECT_EQ(first, DeviceIDOf(DeviceIDSource(key, ReadDeviceData())));

    SaveRegistry("ApplicationKey", "OTHERKEY");
    EXPECT_NE(LoadDeviceID(), first);
}

TEST(VersionTexts, OwnProgramOnly) {
    std::string full = FileVersion(ProgramFile());
    std::string simple = FileVersionSimple(ProgramFile());
    EXPECT_TRUE(std::regex_match(full, std::regex("^v[0-9]+\\.[0-9]+\\.[0-9]+ build [0-9]+$"))) << full;
    EXPECT_TRUE(std::regex_match(simple, std::regex("^[0-9]+\\.[0-9]+\\.[0-9]+$"))) << simple;
    EXPECT_EQ(full.substr(1, simple.size()), simple);
    EXPECT_EQ(FileVersion(), full);
    EXPECT_EQ(FileVersion("/bin/sh"), "");
    EXPECT_EQ(FileVersionSimple("/no/such/file"), "");
}
