/*
 * Checks how the data folder is found and how data moves there from an earlier folder. Three
 * folders matter: the earlier one and its backup, both under PROGRAMDATA, and the current data
 * folder. GetDataFolder looks at which of them exist and then copies, deletes or leaves things
 * alone, so the tests create files to set up each combination. Texts inside the files show
 * afterwards which copy survived.
 */
#include "StoreFixture.h"

#include "base/Paths.h"
#include "store/DataFolder.h"

namespace {

class DataFolderTest : public StoreTest {
protected:
    // PROGRAMDATA must point into the test's own root before GetDataFolder runs, because that call
    // renames and deletes folders below it.
    void SetUp() override {
        StoreTest::SetUp();
        ::setenv("PROGRAMDATA", Root.File("pd").c_str(), 1);
        std::filesystem::create_directories(Root.File("pd"));
    }
    void TearDown() override {
        ::unsetenv("PROGRAMDATA");
        StoreTest::TearDown();
    }
    std::string Previous() const { return Root.File("pd/Quelmar"); }
    std::string Backup() const { return Root.File("pd/Quelmar.Backup"); }
    // Creates the parent folders as well, so making one file is enough for its folder to count as
    // present.
    void MakeFile(const std::string& aPath, const std::string& aText) {
        std::filesystem::create_directories(std::filesystem::path(aPath).parent_path());
        WriteFileText(aPath, aText);
    }
};

}  // namespace

// With neither a data folder nor a backup, the earlier folder is copied with its subfolders and
// then takes the backup name. The second call finds no earlier folder, so the log line is not
// written again.
TEST_F(DataFolderTest, EarlierFolderIsCopiedThenKeptAsBackup) {
    MakeFile(Previous() + "/abc.db", "old data");
    MakeFile(Previous() + "/sub/certificate.zip", "cert");
    EXPECT_EQ(GetDataFolder(), DataFolder());
    EXPECT_EQ(ReadFileText(DataFolder() + "/abc.db"), "old data");
    EXPECT_EQ(ReadFileText(DataFolder() + "/sub/certificate.zip"), "cert");
    EXPECT_FALSE(std::filesystem::exists(Previous()));
    EXPECT_EQ(ReadFileText(Backup() + "/abc.db"), "old data");
    EXPECT_EQ(CountLogLines("Databáze byla úspěšně přenesena do nové verze."), 1);

    // Nothing more happens on the next call.
    EXPECT_EQ(GetDataFolder(), DataFolder());
    EXPECT_EQ(CountLogLines("Databáze byla úspěšně přenesena do nové verze."), 1);
}

// When the backup and the data folder both exist, the earlier folder is a leftover and is removed
// without any copying, hence no log line.
TEST_F(DataFolderTest, AllThreeFoldersPresentDeletesTheEarlierOne) {
    MakeFile(Previous() + "/abc.db", "stale");
    MakeFile(Backup() + "/abc.db", "backup");
    MakeFile(DataFolder() + "/abc.db", "current");
    EXPECT_EQ(GetDataFolder(), DataFolder());
    EXPECT_FALSE(std::filesystem::exists(Previous()));
    EXPECT_EQ(ReadFileText(Backup() + "/abc.db"), "backup");
    EXPECT_EQ(ReadFileText(DataFolder() + "/abc.db"), "current");
    EXPECT_EQ(CountLogLines("Databáze byla úspěšně přenesena"), 0);
}

TEST_F(DataFolderTest, CasesThatMoveNothing) {
    struct Case {
        const char* Name;
        bool Previous, Newest, Backup;
    } cases[] = {
        {"no earlier folder", false, true, true},
        {"data folder exists, no backup", true, true, false},
        {"nothing at all", false, false, false},
    };
    for (const Case& c : cases) {
        // Backup and earlier folder both lie under pd, so removing it clears the two of them for
        // the next case.
        std::filesystem::remove_all(Root.File("pd"));
        std::filesystem::remove_all(DataFolder());
        if (c.Previous) MakeFile(Previous() + "/a.db", "p");
        if (c.Newest) MakeFile(DataFolder() + "/a.db", "n");
        if (c.Backup) MakeFile(Backup() + "/a.db", "b");
        EXPECT_EQ(GetDataFolder(), DataFolder()) << c.Name;
        EXPECT_EQ(std::filesystem::exists(Previous()), c.Previous) << c.Name;
        EXPECT_EQ(std::filesystem::exists(DataFolder()), c.Newest) << c.Name;  // never created here
        EXPECT_EQ(std::filesystem::exists(Backup()), c.Backup) << c.Name;
    }
}

// All three folders exist here, which would normally delete the earlier one and the data inside
// it.
TEST_F(DataFolderTest, DataFolderInsideTheEarlierFolderIsNeverDeleted) {
    // The same folder, the same with a closing slash, and a subfolder. Comparing the plain texts
    // would miss the second form, and testing for equality alone would miss the third. The path is
    // returned as it was set, slash included.
    for (const std::string& appDir : {Previous(), Previous() + "/", Previous() + "/data"}) {
        std::filesystem::remove_all(Root.File("pd"));
        MakeFile(Previous() + "/abc.db", "p");
        MakeFile(Previous() + "/data/abc.db", "d");
        MakeFile(Backup() + "/abc.db", "b");
        SetLocalSeting("AppDir", appDir);
        EXPECT_EQ(GetDataFolder(), appDir);
        EXPECT_EQ(ReadFileText(Previous() + "/abc.db"), "p") << appDir;
        EXPECT_EQ(ReadFileText(Previous() + "/data/abc.db"), "d") << appDir;
    }
}

// Without a setting and without PROGRAMDATA the folder is built from HOMEPATH, or from HOME once
// HOMEPATH is unset, with the folder name added.
TEST_F(DataFolderTest, DefaultFolderFromTheEnvironment) {
    ::unsetenv("PROGRAMDATA");
    SetLocalSeting("AppDir", "");
    // Both values are kept so that they can be put back for the tests that follow in this process.
    const std::string home = EnvValue("HOME");
    const std::string homePath = EnvValue("HOMEPATH");
    ::setenv("HOMEPATH", "/srv/pos", 1);
    EXPECT_EQ(GetDataFolder(), "/srv/pos/Quelmar");
    ::unsetenv("HOMEPATH");
    ::setenv("HOME", "/home/waiter", 1);
    EXPECT_EQ(GetDataFolder(), "/home/waiter/Quelmar");
    ::setenv("HOME", home.c_str(), 1);
    if (!homePath.empty()) ::setenv("HOMEPATH", homePath.c_str(), 1);
}

// The transfer has to come before the folder is created: an existing data folder without a backup
// stops the copy, and the old file would stay behind.
TEST_F(DataFolderTest, DatabaseModuleCreatesTheDataFolder) {
    MakeFile(Previous() + "/abc.db", "old");
    DataModuleDBCreate();
    EXPECT_EQ(ReadFileText(DataFolder() + "/abc.db"), "old");
    std::filesystem::remove_all(DataFolder());
    // The earlier folder has become the backup by now, so there is nothing to copy and the module
    // has to create the folder itself.
    DataModuleDBCreate();
    EXPECT_TRUE(std::filesystem::is_directory(DataFolder()));
}
