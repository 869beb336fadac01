// Database packing through its window, checked with the independent decoder:
// a database with churn packs into a smaller file whose every key reads back
// the same bytes; a damaged record or a locked file leaves it untouched.
#include "core/PackDlg.h"

#include "core/FileMan.h"
#include "dbtest.h"
#include "platform/MessageBox.h"

#include <QLabel>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using Model = std::map<std::string, std::string>; // key -> bytes

// A failed QCOMPARE only leaves this helper, though the test is still marked as failed. An
// exception from the write passes through to the caller; the pause hook in the last test counts on
// that.
void Put(const std::string& file, const std::string& key, const std::string& bytes)
{
    core::TDataBuf buf(bytes.data(), static_cast<int32_t>(bytes.size()));
    QCOMPARE(core::WriteDbEntry(key, &buf, file), core::DbOk);
}

// A failed read comes back as a marker text, so the caller's comparison shows it in place of the
// bytes.
std::string Get(const std::string& file, const std::string& key)
{
    core::TDataBuf buf;
    if (core::ReadDbEntry(key, buf, file) != core::DbOk)
        return "<read error>";
    return buf.Bytes();
}

// Joins the names of a path with the byte FF: "Notes" and "zeta" give "Notes\xFFzeta". A single
// name gets no separator.
std::string K(std::initializer_list<std::string> names)
{
    std::string key;
    for (const auto& n : names)
        key += (key.empty() ? "" : "\xFF") + n;
    return key;
}

// The decoder's tree with offsets and sizes left out: indentation, name, kind, short data.
std::vector<std::string> Shape(const std::string& file)
{
    std::vector<std::string> lines;
    std::istringstream in(dbtest::Tree(file));
    std::string line;
    std::getline(in, line); // "top @N"
    // The groups are indentation, name, kind and, where present, the short data; offsets and sizes
    // fall in the part that is matched but not kept.
    static const std::regex item(R"(^( *)(.*?): (folder|entry|none)[^\n]*?(?: data=(.*))?$)");
    while (std::getline(in, line)) {
        std::smatch m;
        if (!std::regex_match(line, m, item)) {
            // A line the pattern does not know stays in the list with a mark, so it spoils the
            // comparison and is not lost.
            lines.push_back("?" + line);
            continue;
        }
        // Takes off the two blanks that entries have for standing below the top line, so top-level
        // names start at the margin. The min covers a line with less indentation.
        std::string s = m[1].str().substr(std::min<size_t>(2, m[1].length())) + m[2].str() + " " + m[3].str();
        if (m[4].matched)
            s += " " + m[4].str();
        lines.push_back(s);
    }
    return lines;
}

// One text for the whole tree lets a failed comparison print it. Latin-1 gives every byte a
// character of its own, so no difference disappears in the conversion.
QString Listing(const std::vector<std::string>& v)
{
    std::string s;
    for (const auto& l : v)
        s += l + "\n";
    return QString::fromLatin1(s.data(), qsizetype(s.size()));
}

// Sorted because directory iteration has no fixed order. Comparing the full listing also catches a
// temporary copy left behind.
std::vector<std::string> DirNames(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Replaces the pause between folders with nothing, so the tests do not wait in real time.
core::PackHooks NoPause()
{
    core::PackHooks h;
    h.pause = [](int) {};
    return h;
}

} // namespace

// Each test builds a database in a scratch directory, runs TPackForm modally on it and looks at
// the file afterwards. The form's result is 1 for a finished pack and 2 for a failed one; after a
// failure the file must hold the same bytes as before.
class PackTest : public QObject {
    Q_OBJECT

private slots:
    // No close box while the copy may run, no copy before the form is
    // shown, and the form centred over its owner.
    void formWaitsForShowAndCentresOverItsOwner()
    {
        dbtest::Scratch dir;
        std::string db = dir.File("LW.dbc");
        Put(db, "a", "1");
        QWidget owner;
        owner.setGeometry(100, 100, 600, 400);
        core::TPackForm form(&owner, db, NoPause());
        QCOMPARE(form.size(), QSize(209, 82));
        QVERIFY(!(form.windowFlags() & Qt::WindowCloseButtonHint));
        QVERIFY(!form.Timer1->isActive());
        QCOMPARE(form.Timer1->interval(), 100);
        // The halves are cut to whole pixels: 391 / 2 gives 195 and 318 / 2 gives 159, so the
        // form's corner is at 295, 259.
        QCOMPARE(form.frameGeometry().topLeft(), QPoint(100 + (600 - 209) / 2, 100 + (400 - 82) / 2));
    }

    void packsAWellUsedDatabase()
    {
        dbtest::Scratch dir;
        const std::string db = dir.File("LW.dbc");
        Model model;
        // Writes to the database and to the model alike. Records that are to be deleted later go
        // through Put alone, so the model never expects them.
        auto put = [&](const std::string& key, const std::string& bytes) {
            Put(db, key, bytes);
            model[key] = bytes;
        };
        put("cherry", "C");
        put("apple", "A");
        put("Banana", "B");
        std::string big;
        // Varies the lines without chance: 0, 7919, 5831 and so on, repeating only after 10007
        // lines. The largest product, about 158 million, still fits an int.
        for (int i = 0; i < 20000; ++i)
            big += "line " + std::to_string(i * 7919 % 10007) + "\r\n";
        put("big", big);
        std::string binary;
        for (int i = 0; i < 256; ++i)
            binary += static_cast<char>(i);
        put("binary", binary);
        put(K({"Mailboxes", "inbox", "m2"}), "second");
        put(K({"Mailboxes", "inbox", "m1"}), "first");
        // Rewrites one record with growing contents, from no padding up to 5700 bytes, before the
        // short final version. Only "final" may survive the pack.
        for (int i = 0; i < 20; ++i)
            put(K({"Notes", "zeta"}), "version " + std::to_string(i) + std::string(size_t(i) * 300, 'z'));
        put(K({"Notes", "zeta"}), "final");
        put(K({"Notes", "Alpha"}), "alpha");
        // A folder full of records, then deleted: they stay allocated.
        uint32_t noise = 12345;
        // Thirty records of 4000 bytes give the size check 120000 bytes to win back. The generator
        // wraps in unsigned arithmetic and starts from a fixed seed, so each run writes the same
        // bytes.
        for (int i = 0; i < 30; ++i) {
            std::string junk(4000, '\0');
            for (char& c : junk)
                c = static_cast<char>((noise = noise * 1103515245u + 12345u) >> 24);
            Put(db, K({"Trash", "t" + std::to_string(i)}), junk);
        }
        QCOMPARE(core::WriteDbEntry("Trash", nullptr, db), core::DbOk);
        // An emptied folder is kept as an empty folder.
        Put(db, K({"Empty", "x"}), "x");
        QCOMPARE(core::WriteDbEntry(K({"Empty", "x"}), nullptr, db), core::DbOk);
        // A name without a record.
        {
            // The manager has to be gone before the file is used again: an open one makes the pack
            // fail, as lockedDatabaseFailsCleanly shows.
            core::TFileManager manager(db);
            core::TFMindex top(manager, nullptr, "");
            top.SetEntryOffset("ghost", -1);
            top.SaveFolder();
        }
        // Proves that the name really is in the file before the pack; without this its absence
        // afterwards would mean nothing.
        QVERIFY(Listing(Shape(db)).contains("ghost none"));
        const auto sizeBefore = fs::file_size(db);

        platform::BoxResponder boxes;
        std::vector<std::string> labels;
        core::PackHooks hooks = NoPause();
        hooks.showLabel = [&](const std::string& l) { labels.push_back(l); };
        core::TPackForm form(nullptr, db, hooks);
        QCOMPARE(form.exec(), 1);
        QCOMPARE(boxes.Count(), 0);

        QVERIFY2(fs::file_size(db) < sizeBefore / 2,
                 (std::to_string(fs::file_size(db)) + " of " + std::to_string(sizeBefore)).c_str());
        QCOMPARE(DirNames(dir.Path()), std::vector<std::string>{"LW.dbc"});
        QCOMPARE(dbtest::Check(db), std::string("ok\n"));
        // Names are ordered without regard to case, so "apple" comes before "Banana". The emptied
        // folder stays, while "Trash" and "ghost" are gone.
        const std::vector<std::string> expected = {
            "apple entry A",
            "Banana entry B",
            "big entry <" + std::to_string(big.size()) + " bytes>",
            "binary entry <256 bytes>",
            "cherry entry C",
            "Empty folder",
            "Mailboxes folder",
            "  inbox folder",
            "    m1 entry first",
            "    m2 entry second",
            "Notes folder",
            "  Alpha entry alpha",
            "  zeta entry final",
        };
        QCOMPARE(Listing(Shape(db)), Listing(expected));
        for (const auto& [key, bytes] : model)
            QCOMPARE(Get(db, key), bytes);
        QCOMPARE(dbtest::Decode({"get", db, "big"}).out, big);
        // A label is the folder's name between two groups of three dots. The top folder's name is
        // empty, which leaves six dots.
        QCOMPARE(labels.front(), std::string("......"));
        QVERIFY(std::find(labels.begin(), labels.end(), "...inbox...") != labels.end());
    }

    void leftoverCopyIsWipedFirst()
    {
        dbtest::Scratch dir;
        const std::string db = dir.File("LW.dbc");
        Put(db, "a", "kept");
        dbtest::WriteFile(db + ".tmp", "LEFTOVER FROM AN EARLIER RUN");
        platform::BoxResponder boxes;
        core::TPackForm form(nullptr, db, NoPause());
        // Checked before exec(), so it is the constructor that removes the old copy.
        QVERIFY(!dbtest::Exists(db + ".tmp"));
        QCOMPARE(DirNames(dir.Path()), std::vector<std::string>{"LW.dbc"});
        QCOMPARE(form.exec(), 1);
        QCOMPARE(Get(db, "a"), std::string("kept"));
        QCOMPARE(DirNames(dir.Path()), std::vector<std::string>{"LW.dbc"});
        QCOMPARE(boxes.Count(), 0);
    }

    void damagedRecordLeavesTheDatabaseUntouched()
    {
        dbtest::Scratch dir;
        const std::string db = dir.File("LW.dbc");
        Put(db, "first", "fine");
        std::string text;
        for (int i = 0; i < 400; ++i)
            text += "the quick brown fox " + std::to_string(i) + "\r\n";
        Put(db, K({"Notes", "hurt"}), text);
        Put(db, "zlast", "fine too");
        int32_t offset = -1;
        {
            core::TFileManager manager(db);
            core::TFMindex top(manager, nullptr, "");
            core::TFMindex notes(manager, &top, "Notes");
            offset = notes.EntryOffset("hurt");
        }
        QVERIFY(offset > 0);
        std::string bytes = dbtest::ReadFile(db);
        // The 32-bit number four bytes into the record is used as its stored length, and twelve
        // bytes are skipped to reach the data. With a length of 1000 at offset 64, the byte
        // changed is 64 + 12 + 500 = 576. XOR with a non-zero value is certain to change it.
        const int32_t stored = dbtest::Int32At(bytes, size_t(offset) + 4);
        bytes[size_t(offset) + 12 + size_t(stored) / 2] ^= 0x5A;
        dbtest::WriteFile(db, bytes);

        platform::BoxResponder boxes;
        core::TPackForm form(nullptr, db, NoPause());
        QCOMPARE(form.exec(), 2);
        QVERIFY(dbtest::ReadFile(db) == bytes);
        QCOMPARE(DirNames(dir.Path()), std::vector<std::string>{"LW.dbc"});
        QVERIFY(boxes.SawText("Unable to pack the database"));
        QVERIFY(boxes.SawText("hurt"));
    }

    void lockedDatabaseFailsCleanly()
    {
        dbtest::Scratch dir;
        const std::string db = dir.File("LW.dbc");
        Put(db, "a", "1");
        const std::string before = dbtest::ReadFile(db);
        platform::BoxResponder boxes;
        {
            // Holds the database open for the whole run of the form, so the pack cannot get at it.
            // The block ends before the file is read back.
            core::TFileManager holder(db);
            core::TPackForm form(nullptr, db, NoPause());
            QCOMPARE(form.exec(), 2);
        }
        QCOMPARE(boxes.Count(), 1);
        QVERIFY(boxes.SawText("Unable to pack the database"));
        QVERIFY(dbtest::ReadFile(db) == before);
        QCOMPARE(DirNames(dir.Path()), std::vector<std::string>{"LW.dbc"});
    }

    void databaseWorkDuringTheCopyFailsAndClosingIsRefused()
    {
        dbtest::Scratch dir;
        const std::string db = dir.File("LW.dbc");
        Put(db, "a", "1");
        Put(db, K({"F", "b"}), "2");
        platform::BoxResponder boxes;
        int threw = 0;
        bool stayedOpen = true;
        core::TPackForm* formPtr = nullptr;
        core::PackHooks hooks = NoPause();
        // Runs inside the copy, once for each of the two folders. It tries a write, which must
        // throw, and then three ways of closing the form, all of which must be ignored.
        hooks.pause = [&](int ms) {
            QCOMPARE(ms, 200);
            try {
                Put(db, "intruder", "lost?");
            } catch (const platform::DbFileError&) {
                ++threw;
            }
            formPtr->reject();
            formPtr->close();
            QTest::keyClick(formPtr, Qt::Key_Escape);
            // Combined with the earlier value so that one failed pass cannot be hidden by a later
            // good one.
            stayedOpen = stayedOpen && formPtr->isVisible() && formPtr->Packing();
        };
        core::TPackForm form(nullptr, db, hooks);
        // The hooks are handed to the constructor, so the form's address can only be filled in
        // afterwards; the hook reads it once exec() runs.
        formPtr = &form;
        QCOMPARE(form.exec(), 1);
        QCOMPARE(threw, 2); // the top folder and "F"
        QVERIFY(stayedOpen);
        QCOMPARE(Get(db, "a"), std::string("1"));
        QCOMPARE(Get(db, K({"F", "b"})), std::string("2"));
        core::TDataBuf buf;
        QVERIFY(!core::ReadDbBuf("intruder", &buf, db));
    }
};

QTEST_MAIN(PackTest)
#include "pack_test.moc"
