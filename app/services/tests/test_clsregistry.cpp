/*
 * Tests clsRegistry, which keeps registry-style keys and values in QSettings files under the test
 * root that main sets up. The fixture deletes the store files before each test and gives every
 * test a fresh clsRegistry. WriteRaw writes through QSettings directly to put values of other
 * kinds into the program key. The tests pin down how empty text, whitespace, NUL characters,
 * over-long values and non-text values read back, how roots and subkey spellings map to keys, when
 * writes and deletes fail, how window geometry is stored as decimal text, and what the version and
 * temporary-path queries report.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include "clsregistry.h"
#include "programsettings.h"
#include "sandbox.h"

using namespace services;
using namespace testsupport;

namespace {

using Root = clsRegistry::RootKey;

// Starts each test from empty stores.
class Registry : public ::testing::Test {
protected:
    void SetUp() override {
        // The four files are the stores the tests below can write; removing a file that does not
        // exist just returns false, so SetUp has nothing to do after a test that wrote nothing.
        for (const char* f :
             {"/config/Kestrova/Tarnwell.conf", "/config/Kestrova/Tarnwell-CurrentUser.conf",
              "/config/Kestrova/Tarnwell-ClassesRoot.conf", "/system/Kestrova/Tarnwell.conf"})
            QFile::remove(TestRoot() + QLatin1String(f));
    }
    // Writes a value of any kind straight into the program key, as another program might.
    static void WriteRaw(const QString& name, const QVariant& v) {
        // Opens the same native-format, user-scope file the program key lives in, so a number or a
        // list is stored with its own type instead of as text.
        QSettings s(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Kestrova"),
                    QStringLiteral("Tarnwell"));
        s.setValue(name, v);
    }
    clsRegistry reg;
};

}  // namespace

TEST_F(Registry, FirstWriteCreatesTheProgramKeyInTheUsersConfig) {
    // ProgramSettingsFile() must be absent before the first write; SetUp removed it.
    ASSERT_FALSE(QFileInfo::exists(ProgramSettingsFile()));
    reg.SaveUserSetting(QStringLiteral("ProgramSkin"), QStringLiteral("105"));
    EXPECT_TRUE(QFileInfo::exists(ProgramSettingsFile()));
    // A QSettings opened with only the organisation and application names reads the same value, so
    // the program key is the program's ordinary settings file.
    QSettings plain(QStringLiteral("Kestrova"), QStringLiteral("Tarnwell"));
    EXPECT_EQ(plain.value(QStringLiteral("ProgramSkin")).toString(), QStringLiteral("105"));
    EXPECT_EQ(reg.GetUserSetting(QStringLiteral("ProgramSkin")), QStringLiteral("105"));
}

TEST_F(Registry, EmptyValueIsStoredAsOneBlank) {
    reg.SaveUserSetting(QStringLiteral("LastFolderSelected"), QString());
    QString raw = QStringLiteral("untouched");
    // A raw read of what SaveUserSetting stored: an empty value is written as one space, and the
    // call reports the value as found.
    EXPECT_TRUE(reg.GetApplicationKey(Root::CurrentUser, clsRegistry::kProgramSubkey,
                                      QStringLiteral("LastFolderSelected"), raw));
    EXPECT_EQ(raw, QStringLiteral(" "));
    EXPECT_EQ(reg.GetUserSetting(QStringLiteral("LastFolderSelected")), QString());  // trimmed
    reg.SaveFormPositionTop(QStringLiteral("frmBlank"), 5);
    reg.SaveUserSetting(QStringLiteral("frmBlankTop"), QString());
    // Form positions are stored under the form name plus Top; a stored blank reads as 0, not as
    // the default 77, because the value is found.
    EXPECT_EQ(reg.GetFormPositionTop(QStringLiteral("frmBlank"), 77), 0);

    // The global and class-root setters also store one blank, and their getters return it
    // untrimmed.
    reg.SaveGlobalSetting(QStringLiteral("SOFTWARE\\Kestrova"), QStringLiteral("V"), QString());
    EXPECT_EQ(reg.GetGlobalSetting(QStringLiteral("SOFTWARE\\Kestrova"), QStringLiteral("V")),
              QStringLiteral(" "));
    reg.SaveClassRootSetting(QStringLiteral(".tal"), QStringLiteral("V"), QString());
    EXPECT_EQ(reg.GetClassRootSetting(QStringLiteral(".tal"), QStringLiteral("V")),
              QStringLiteral(" "));
}

TEST_F(Registry, OnlyGetUserSettingTrims) {
    reg.SaveUserSetting(QStringLiteral("AutoBPMColor"), QStringLiteral("  255  "));
    // Only GetUserSetting trims: "  255  " comes back as "255", while the global and class-root
    // getters return the padding as stored.
    EXPECT_EQ(reg.GetUserSetting(QStringLiteral("AutoBPMColor")), QStringLiteral("255"));
    reg.SaveGlobalSetting(QStringLiteral("K"), QStringLiteral("V"), QStringLiteral("  a  "));
    EXPECT_EQ(reg.GetGlobalSetting(QStringLiteral("K"), QStringLiteral("V")),
              QStringLiteral("  a  "));
    reg.SaveClassRootSetting(QStringLiteral("K"), QStringLiteral("V"), QStringLiteral(" b "));
    EXPECT_EQ(reg.GetClassRootSetting(QStringLiteral("K"), QStringLiteral("V")),
              QStringLiteral(" b "));
}

TEST_F(Registry, MissingValuesReadAsNotFound) {
    QString out = QStringLiteral("caller's text");
    EXPECT_FALSE(reg.GetApplicationKey(Root::CurrentUser, clsRegistry::kProgramSubkey,
                                       QStringLiteral("Nope"), out));
    // A missing value also clears the caller's text, unlike the found-but-other-kind case further
    // down.
    EXPECT_EQ(out, QString());
    EXPECT_EQ(reg.GetUserSetting(QStringLiteral("Nope")), QString());
    EXPECT_EQ(reg.GetGlobalSetting(QStringLiteral("No\\Such\\Key"), QStringLiteral("Nope")),
              QString());
    EXPECT_EQ(reg.GetClassRootSetting(QStringLiteral("No"), QStringLiteral("Nope")), QString());
    // A missing geometry value yields the default the caller passes.
    EXPECT_EQ(reg.GetFormPositionWidth(QStringLiteral("frmTempoProbe"), 9000), 9000);
}

TEST_F(Registry, ValuesOverTheReadLimitReadAsMissing) {
    // The limit counts UTF-8 bytes with room for a terminating NUL: 1023 ASCII characters fit and
    // 1024 do not, and 512 two-byte characters make 1024 bytes, which also do not fit.
    const QString fits(1023, QLatin1Char('x'));
    const QString tooLong(1024, QLatin1Char('x'));
    const QString tooManyBytes(512, QChar(0xE9));  // 1024 bytes in UTF-8, plus the NUL
    reg.SaveUserSetting(QStringLiteral("Fits"), fits);
    reg.SaveUserSetting(QStringLiteral("TooLong"), tooLong);
    reg.SaveUserSetting(QStringLiteral("TooManyBytes"), tooManyBytes);
    EXPECT_EQ(reg.GetUserSetting(QStringLiteral("Fits")), fits);
    EXPECT_EQ(reg.GetUserSetting(QStringLiteral("TooLong")), QString());
    EXPECT_EQ(reg.GetUserSetting(QStringLiteral("TooManyBytes")), QString());
    QString out = QStringLiteral("x");
    // An over-long value counts as not found at the raw level too, and the caller's text is
    // cleared.
    EXPECT_FALSE(reg.GetApplicationKey(Root::CurrentUser, clsRegistry::kProgramSubkey,
                                       QStringLiteral("TooLong"), out));
    EXPECT_EQ(out, QString());
}

TEST_F(Registry, TextIsCutAtItsFirstNul) {
    // Everything from the first NUL on is dropped: "ab", NUL, "cd" reads back as "ab".
    reg.SaveUserSetting(QStringLiteral("Nul"),
                        QStringLiteral("ab") + QChar(0) + QStringLiteral("cd"));
    EXPECT_EQ(reg.GetUserSetting(QStringLiteral("Nul")), QStringLiteral("ab"));
}

TEST_F(Registry, NumbersAndOtherKindsWrittenByOthers) {
    WriteRaw(QStringLiteral("Dword"), 255);
    WriteRaw(QStringLiteral("Negative"), -7);
    WriteRaw(QStringLiteral("List"), QStringList{QStringLiteral("a"), QStringLiteral("b")});
    // Integers written by other programs read back as decimal text, signs included.
    EXPECT_EQ(reg.GetUserSetting(QStringLiteral("Dword")), QStringLiteral("255"));
    EXPECT_EQ(reg.GetUserSetting(QStringLiteral("Negative")), QStringLiteral("-7"));
    // The geometry lookup uses the exact name DwoLeft, which is missing, so the default 1 comes
    // back; the value named Dword is not matched by its prefix.
    EXPECT_EQ(reg.GetFormPositionLeft(QStringLiteral("Dwo"), 1), 1);
    // A value of another kind is found but leaves the caller's text as it was.
    QString out = QStringLiteral("as passed");
    EXPECT_TRUE(reg.GetApplicationKey(Root::CurrentUser, clsRegistry::kProgramSubkey,
                                      QStringLiteral("List"), out));
    EXPECT_EQ(out, QStringLiteral("as passed"));
}

TEST_F(Registry, WritesNeedASubkeyAndAValueName) {
    // An empty subkey, a subkey made only of a separator and an empty value name are each refused,
    // and none of the refused writes creates a store file.
    EXPECT_FALSE(reg.SetApplicationKey(Root::CurrentUser, QString(), QStringLiteral("V"),
                                       QStringLiteral("x")));
    EXPECT_FALSE(reg.SetApplicationKey(Root::CurrentUser, QStringLiteral("\\"), QStringLiteral("V"),
                                       QStringLiteral("x")));
    EXPECT_FALSE(reg.SetApplicationKey(Root::CurrentUser, clsRegistry::kProgramSubkey, QString(),
                                       QStringLiteral("x")));
    EXPECT_FALSE(QFileInfo::exists(ProgramSettingsFile()));
    EXPECT_FALSE(QFileInfo::exists(TestRoot() +
                                   QStringLiteral("/config/Kestrova/Tarnwell-CurrentUser.conf")));
}

TEST_F(Registry, RootsAndSubkeysAreSeparateKeys) {
    const QString name = QStringLiteral("Same");
    // The same value name goes under five keys: the program key, a subkey of it, another key under
    // the same root, and the program key under the machine and class roots.
    ASSERT_TRUE(reg.SetApplicationKey(Root::CurrentUser, clsRegistry::kProgramSubkey, name,
                                      QStringLiteral("program")));
    ASSERT_TRUE(reg.SetApplicationKey(Root::CurrentUser,
                                      clsRegistry::kProgramSubkey + QStringLiteral("\\Sub"), name,
                                      QStringLiteral("below")));
    ASSERT_TRUE(reg.SetApplicationKey(Root::CurrentUser, QStringLiteral("SOFTWARE\\Other"), name,
                                      QStringLiteral("other")));
    ASSERT_TRUE(reg.SetApplicationKey(Root::LocalMachine, clsRegistry::kProgramSubkey, name,
                                      QStringLiteral("machine")));
    ASSERT_TRUE(reg.SetApplicationKey(Root::ClassesRoot, clsRegistry::kProgramSubkey, name,
                                      QStringLiteral("classes")));

    auto read = [&](Root root, const QString& subkey) {
        QString v;
        reg.GetApplicationKey(root, subkey, name, v);
        return v;
    };
    // Subkey lookups ignore letter case, accept forward slashes and ignore a trailing separator,
    // so all three spellings reach the value written under kProgramSubkey.
    EXPECT_EQ(read(Root::CurrentUser, QStringLiteral("software\\kestrova\\TARNWELL")),
              QStringLiteral("program"));
    EXPECT_EQ(read(Root::CurrentUser, QStringLiteral("SOFTWARE/Kestrova/Tarnwell/")),
              QStringLiteral("program"));
    EXPECT_EQ(read(Root::CurrentUser, clsRegistry::kProgramSubkey + QStringLiteral("\\Sub")),
              QStringLiteral("below"));
    EXPECT_EQ(read(Root::CurrentUser, QStringLiteral("SOFTWARE\\Other")), QStringLiteral("other"));
    EXPECT_EQ(read(Root::LocalMachine, clsRegistry::kProgramSubkey), QStringLiteral("machine"));
    EXPECT_EQ(read(Root::ClassesRoot, clsRegistry::kProgramSubkey), QStringLiteral("classes"));
    // A key written under one root is not visible under another; the read fails and v stays empty.
    EXPECT_EQ(read(Root::LocalMachine, QStringLiteral("SOFTWARE\\Other")), QString());
    // The machine root is stored in the system-scope folder that main redirected into the test
    // root.
    EXPECT_TRUE(QFileInfo::exists(TestRoot() + QStringLiteral("/system/Kestrova/Tarnwell.conf")));
}

TEST_F(Registry, DeleteNeedsAnExistingValue) {
    reg.SaveUserSetting(QStringLiteral("Gone"), QStringLiteral("1"));
    // Deleting succeeds only while the value exists: the second delete and a delete under a
    // missing key both report false.
    EXPECT_TRUE(reg.DeleteApplicationValue(Root::CurrentUser, clsRegistry::kProgramSubkey,
                                           QStringLiteral("Gone")));
    EXPECT_EQ(reg.GetUserSetting(QStringLiteral("Gone")), QString());
    EXPECT_FALSE(reg.DeleteApplicationValue(Root::CurrentUser, clsRegistry::kProgramSubkey,
                                            QStringLiteral("Gone")));
    EXPECT_FALSE(reg.DeleteApplicationValue(Root::LocalMachine, QStringLiteral("No\\Key"),
                                            QStringLiteral("Gone")));

    // A subkey named like the value survives the value's deletion.
    reg.SaveUserSetting(QStringLiteral("Twin"), QStringLiteral("value"));
    // The subkey Twin under the program key must survive deleting the value Twin, so the delete
    // removes only the value and not a key of the same name.
    reg.SetApplicationKey(Root::CurrentUser, clsRegistry::kProgramSubkey + QStringLiteral("\\Twin"),
                          QStringLiteral("Inner"), QStringLiteral("kept"));
    EXPECT_TRUE(reg.DeleteApplicationValue(Root::CurrentUser, clsRegistry::kProgramSubkey,
                                           QStringLiteral("Twin")));
    EXPECT_EQ(reg.GetUserSetting(QStringLiteral("Twin")), QString());
    QString inner;
    EXPECT_TRUE(reg.GetApplicationKey(Root::CurrentUser,
                                      clsRegistry::kProgramSubkey + QStringLiteral("\\Twin"),
                                      QStringLiteral("Inner"), inner));
    EXPECT_EQ(inner, QStringLiteral("kept"));
}

TEST_F(Registry, GeometryValuesAreDecimalTextAndNonNumbersReadAsZero) {
    // Negative and large values round-trip, and the stored text is plain decimal, as
    // frmDirectoryTop shows.
    reg.SaveFormPositionTop(QStringLiteral("frmDirectory"), -1500);
    reg.SaveFormPositionLeft(QStringLiteral("frmDirectory"), 3000);
    reg.SaveFormPositionWidth(QStringLiteral("frmTempoProbe"), 12000);
    reg.SaveFormPositionHeight(QStringLiteral("frmTempoProbe"), 9000);
    EXPECT_EQ(reg.GetUserSetting(QStringLiteral("frmDirectoryTop")), QStringLiteral("-1500"));
    EXPECT_EQ(reg.GetFormPositionTop(QStringLiteral("frmDirectory"), 1), -1500);
    EXPECT_EQ(reg.GetFormPositionLeft(QStringLiteral("frmDirectory"), 1), 3000);
    EXPECT_EQ(reg.GetFormPositionWidth(QStringLiteral("frmTempoProbe"), 1), 12000);
    EXPECT_EQ(reg.GetFormPositionHeight(QStringLiteral("frmTempoProbe"), 1), 9000);

    // Letters and a lone blank read as 0, not the default 555; the spaces around 42 are trimmed;
    // halves round to the even neighbour, so 12.5 gives 12 and 13.5 gives 14; a number beyond the
    // qint32 range reads as 0.
    struct Case {
        const char* stored;
        qint32 want;
    } const cases[] = {{"abc", 0},   {" ", 0},     {"12.5", 12},
                       {"13.5", 14}, {" 42 ", 42}, {"99999999999", 0}};
    for (const Case& c : cases) {
        reg.SaveUserSetting(QStringLiteral("frmXTop"), QString::fromUtf8(c.stored));
        EXPECT_EQ(reg.GetFormPositionTop(QStringLiteral("frmX"), 555), c.want) << c.stored;
    }
}

TEST_F(Registry, UnwritableStoreReportsFailure) {
    // A store whose folder would have to live under a regular file cannot be written, not even by
    // root.
    const QString blocker = TestRoot() + QStringLiteral("/blocker");
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // Points the user scope at the blocked folder only for these two calls and restores the test
    // root before the checks, so later tests write to the usual place whatever the outcome.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       blocker + QStringLiteral("/config"));
    const bool written = reg.SetApplicationKey(Root::CurrentUser, clsRegistry::kProgramSubkey,
                                               QStringLiteral("V"), QStringLiteral("x"));
    QString out;
    const bool found = reg.GetApplicationKey(Root::CurrentUser, clsRegistry::kProgramSubkey,
                                             QStringLiteral("V"), out);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       TestRoot() + QStringLiteral("/config"));
    EXPECT_FALSE(written);
    // The value is not found afterwards either, so a failed write leaves nothing readable behind.
    EXPECT_FALSE(found);
}

TEST_F(Registry, OsVersionComesFromTheKernel) {
    qint32 major = -1, minor = -1, build = -1, platform = -1;
    ASSERT_TRUE(reg.GetOsVersion(major, minor, build, platform));
    EXPECT_GT(major, 0);
    EXPECT_GE(minor, 0);
    EXPECT_EQ(platform, 2);
    EXPECT_TRUE(reg.IsOsVersionWinNT());
    // The temporary path is TMPDIR as main set it, with a trailing slash.
    EXPECT_EQ(reg.UsersTemporaryPath(), TestRoot() + QStringLiteral("/tmp/"));
}
