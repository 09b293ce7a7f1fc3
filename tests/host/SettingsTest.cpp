/*
 * Exercises the settings and registry functions against real files in a temporary folder. The
 * fixture points QUELMAR_INI at a file there that does not exist yet, so a test either writes raw
 * text and reads it through the getters, or writes through the setters and looks at the text on
 * disk. The environment variables belong to the whole process: the fixture resets them before each
 * test, and the tests that set QUELMAR_REGISTRY clear it again themselves. A missing file, a text
 * that does not convert and an unreadable file have different expected results.
 */
#include "base/Settings.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

namespace {

class SettingsTest : public ::testing::Test {
protected:
    // QUELMAR_REGISTRY is cleared so that the registry path falls back to the settings file's
    // folder, whatever the shell that runs the tests has exported.
    void SetUp() override {
        ::setenv("QUELMAR_INI", Ini().c_str(), 1);
        ::unsetenv("QUELMAR_REGISTRY");
    }
    void TearDown() override { ::unsetenv("QUELMAR_INI"); }

    std::string Ini() const { return FFolder.File("Quelmar.ini"); }
    void WriteIni(const std::string& aText) { WriteFileText(Ini(), aText); }

    TTempFolder FFolder;
};

// Gives the permission bits without the file type. A file that cannot be examined gives 0, so a
// comparison with 0600 fails for a missing file too.
mode_t FileMode(const std::string& aPath) {
    struct stat st {};
    if (::stat(aPath.c_str(), &st) != 0) return 0;
    return st.st_mode & 0777;
}

TEST_F(SettingsTest, MissingFileGivesEveryDefaultAndTheFirstWriteCreatesTheSection) {
    ASSERT_FALSE(std::filesystem::exists(Ini()));
    EXPECT_EQ(GetLocalSeting("AppDir", "/home/x/Quelmar"), "/home/x/Quelmar");
    EXPECT_EQ(GetLocalSeting("PrintTicketWidth", 80), 80);
    EXPECT_TRUE(GetLocalSeting("GroupProductsInPrintBons", true));
    EXPECT_FALSE(GetLocalSeting("KitchenProduction", false));
    EXPECT_EQ(GetLocalSetingFloat("LastOnline", 0.0L), 0.0L);

    SetLocalSeting("BonNumber", 7);
    std::string text = ReadFileText(Ini());
    EXPECT_NE(text.find("[Seting]"), std::string::npos) << text;
    EXPECT_NE(text.find("BonNumber"), std::string::npos) << text;
    EXPECT_EQ(GetLocalSeting("BonNumber", 0), 7);
    // Other keys still read their defaults.
    EXPECT_EQ(GetLocalSeting("PrintTicketWidth", 80), 80);
    EXPECT_EQ(GetLocalSeting("api_host", "API_URL"), "API_URL");
}

TEST_F(SettingsTest, StoredTextsConvertLikeWindowsIniValues) {
    struct Case {
        const char* Stored;
        int IntRead;       // default 5
        bool BoolRead;     // default false
        bool BoolReadT;    // default true
        long double Float; // default -1
    };
    // Take "21,5": it is no whole number, so the int read gives its default 5 and the bool reads
    // give theirs, while the float read gives 21.5. The bool reads go by the number, so 2 and -1
    // are both true.
    const Case cases[] = {
        {"2", 2, true, true, 2.0L},
        {"0", 0, false, false, 0.0L},
        {"-1", -1, true, true, -1.0L},
        {"true", 5, false, true, -1.0L},  // not a number: the default
        {"", 5, false, true, -1.0L},
        {"12abc", 5, false, true, -1.0L},
        {"99999999999", 5, false, true, 99999999999.0L},  // beyond an Integer
        {"21,5", 5, false, true, 21.5L},
        {"21.5", 5, false, true, -1.0L},  // the decimal separator is a comma
    };
    for (const Case& c : cases) {
        // Each case rewrites the whole file, so nothing from the row before can answer for it.
        WriteIni(std::string("[Seting]\nKey=") + c.Stored + "\n");
        SCOPED_TRACE(c.Stored);
        EXPECT_EQ(GetLocalSeting("Key", 5), c.IntRead);
        // Two opposite defaults tell a stored value from a fallback: "0" reads false with both,
        // while "true" reads false here and true below, which shows that it was not converted.
        EXPECT_EQ(GetLocalSeting("Key", false), c.BoolRead);
        EXPECT_EQ(GetLocalSeting("Key", true), c.BoolReadT);
        EXPECT_EQ(GetLocalSetingFloat("Key", -1.0L), c.Float);
        EXPECT_EQ(GetLocalSeting("Key", "def"), c.Stored);
    }
}

TEST_F(SettingsTest, KeysAndSectionAreMatchedWithoutRegardToCase) {
    WriteIni("[seting]\nport=4444\n");
    EXPECT_EQ(GetLocalSeting("Port", 3330), 4444);
}

TEST_F(SettingsTest, FloatIsWrittenWithDecimalCommaAndReadBack) {
    const long double lastOnline = 45678.123456789L;
    SetLocalSeting("LastOnline", lastOnline);
    EXPECT_NE(ReadFileText(Ini()).find("LastOnline = 45678,123456789"), std::string::npos) << ReadFileText(Ini());
    // The value has passed through decimal text and is narrowed to double, so it is compared with
    // a tolerance. 21.5 below is exact in binary and can be compared for equality.
    EXPECT_NEAR(static_cast<double>(GetLocalSetingFloat("LastOnline", 0.0L)), 45678.123456789, 1e-9);
    SetLocalSeting("Rate", 21.5);
    EXPECT_EQ(GetLocalSetingFloat("Rate", 0.0L), 21.5L);
}

TEST_F(SettingsTest, EveryReadSeesTheFileAsItIsNow) {
    SetLocalSeting("api_host", "API_BETA_URL");
    EXPECT_EQ(GetLocalSeting("api_host", "API_URL"), "API_BETA_URL");
    // The file is replaced without the setter. A value remembered from the write above would still
    // read API_BETA_URL.
    WriteIni("[Seting]\napi_host=API_DEV_URL\n");
    EXPECT_EQ(GetLocalSeting("api_host", "API_URL"), "API_DEV_URL");
}

TEST_F(SettingsTest, WriteKeepsTheRestOfTheFileAndItsMode) {
    // The file starts with what a careless rewrite would lose: a comment, a foreign section and
    // text outside ASCII.
    WriteIni("; set by hand\n[Other]\nA=1\n\n[Seting]\nBonNote=Děkujeme za návštěvu\nPort=3330\n");
    ::chmod(Ini().c_str(), 0600);
    SetLocalSeting("Port", 4000);
    // Port replaces a line that is there, while this key is new and has to be added to the same
    // section.
    SetLocalSeting("SendTakeAwayEET", true);
    std::string text = ReadFileText(Ini());
    EXPECT_NE(text.find("; set by hand"), std::string::npos) << text;
    EXPECT_NE(text.find("[Other]"), std::string::npos) << text;
    EXPECT_EQ(GetLocalSeting("BonNote", ""), "Děkujeme za návštěvu");
    EXPECT_EQ(GetLocalSeting("Port", 0), 4000);
    EXPECT_TRUE(GetLocalSeting("SendTakeAwayEET", false));
    // True is stored as the digit 1, which the getters convert; the word "true" would only give
    // the default back.
    EXPECT_EQ(ReadFileText(Ini()).find("SendTakeAwayEET = 1") != std::string::npos, true) << text;
    EXPECT_EQ(FileMode(Ini()), 0600u);
}

TEST_F(SettingsTest, UnreadableFileGivesZeroValuesNotDefaultsAndIgnoresWrites) {
    // A folder in the file's place cannot be read by root either, whereas removed permission bits
    // would not stop root.
    std::filesystem::create_directory(Ini());  // exists, but cannot be read as a file
    // The defaults here differ from the zero values, so a getter that fell back to its default
    // would be caught.
    EXPECT_EQ(GetLocalSeting("PrintTicketWidth", 80), 0);
    EXPECT_FALSE(GetLocalSeting("GroupProductsInPrintBons", true));
    EXPECT_EQ(GetLocalSetingFloat("LastOnline", 5.0L), 0.0L);
    EXPECT_EQ(GetLocalSeting("api_host", "API_URL"), "");
    SetLocalSeting("Port", 1);
    EXPECT_TRUE(std::filesystem::is_directory(Ini()));
}

TEST_F(SettingsTest, RegistryFileLiesBesideTheSettingsAndIsOwnerOnly) {
    EXPECT_EQ(RegistryFile(), FFolder.File("registry.ini"));
    EXPECT_EQ(LoadRegistry("ApplicationKey"), "");
    SaveRegistry("ApplicationKey", "k3y-0123456789");
    EXPECT_EQ(LoadRegistry("ApplicationKey"), "k3y-0123456789");
    EXPECT_EQ(LoadRegistry("Other"), "");
    EXPECT_NE(ReadFileText(RegistryFile()).find("[SOFTWARE\\Quelmar]"), std::string::npos);
    // The test sets no mode itself, so 0600 comes from SaveRegistry.
    EXPECT_EQ(FileMode(RegistryFile()), 0600u);
    // The settings file knows nothing of it.
    EXPECT_EQ(GetLocalSeting("ApplicationKey", "none"), "none");
}

TEST_F(SettingsTest, EnvironmentNamesOtherFiles) {
    std::string registry = FFolder.File("elsewhere.ini");
    ::setenv("QUELMAR_REGISTRY", registry.c_str(), 1);
    SaveRegistry("ApplicationKey", "abc");
    ::unsetenv("QUELMAR_REGISTRY");
    EXPECT_NE(ReadFileText(registry).find("abc"), std::string::npos);
    EXPECT_EQ(LoadRegistry("ApplicationKey"), "");  // the default file beside Quelmar.ini is another

    // The registry path is worked out at each call: once QUELMAR_INI names a file in another
    // folder, RegistryFile moves there as well.
    TTempFolder other;
    std::string ini = other.File("Other.ini");
    ::setenv("QUELMAR_INI", ini.c_str(), 1);
    SetLocalSeting("Port", 5555);
    EXPECT_NE(ReadFileText(ini).find("5555"), std::string::npos);
    EXPECT_EQ(RegistryFile(), other.File("registry.ini"));
}

// SaveRegistry does not create the missing parent folder. The call returns, and nothing is stored.
TEST_F(SettingsTest, RegistryInAMissingFolderIsNotWritten) {
    std::string registry = FFolder.File("missing/registry.ini");
    ::setenv("QUELMAR_REGISTRY", registry.c_str(), 1);
    SaveRegistry("ApplicationKey", "abc");
    EXPECT_EQ(LoadRegistry("ApplicationKey"), "");
    EXPECT_FALSE(std::filesystem::exists(registry));
    ::unsetenv("QUELMAR_REGISTRY");
}

TEST_F(SettingsTest, GetSettingAnswersItsDefault) {
    WriteIni("[Seting]\nlogin=someone\n");
    EXPECT_EQ(GetSetting("login", ""), "");
    EXPECT_EQ(GetSetting("login", "x"), "x");
}

}  // namespace
