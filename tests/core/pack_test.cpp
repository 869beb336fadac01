// Database packing through its window, checked with the independent decoder:
// a database with churn packs into a smaller file whose every key reads back
// the same bytes; a damaged record or a locked file leaves it untouched.
#include "core/DbPath.h"
#include "core/PackDlg.h"

#include "core/FileMan.h"
#include "dbtest.h"
#include "platform/DurableFile.h"
#include "platform/MessageBox.h"
#include "tests/common/DirSnapshot.h"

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

// Stores bytes under key and requires DbOk. The buffer is built from a pointer and a length, so
// zero bytes inside the value are stored like others; the length must fit in an int32_t.
void Put(const std::string& file, const std::string& key, const std::string& bytes)
{
    core::TDataBuf buf(bytes.data(), static_cast<int32_t>(bytes.size()));
    QCOMPARE(core::WriteDbEntry(key, &buf, file), core::DbOk);
}

// A failed read comes back as the text "<read error>" and not as a test failure, so a comparison
// with the expected bytes fails visibly and NextStart can call this as a plain check.
std::string Get(const std::string& file, const std::string& key)
{
    core::TDataBuf buf;
    if (core::ReadDbEntry(key, buf, file) != core::DbOk)
        return "<read error>";
    return buf.Bytes();
}

// Builds a folder path as one key by joining the names with the byte 0xFF: K({"Notes", "n"}) gives
// "Notes", 0xFF, "n". The last name is the entry and those before it are folders.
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
    // The first line holds nothing but the top offset, which packing may change, so it is read and
    // dropped.
    std::getline(in, line); // "top @N"
    // Group 1 is the indentation, 2 the name, 3 the kind and 4 the data if the line has any. The
    // name match is the shortest one, so it ends at the first ": " that is followed by a kind;
    // what lies between kind and data is skipped.
    static const std::regex item(R"(^( *)(.*?): (folder|entry|none)[^\n]*?(?: data=(.*))?$)");
    while (std::getline(in, line)) {
        std::smatch m;
        // A line the pattern does not know is kept with a "?" in front, so a change in the
        // decoder's output shows up as a difference and does not vanish from the comparison.
        if (!std::regex_match(line, m, item)) {
            lines.push_back("?" + line);
            continue;
        }
        // The decoder indents the top level by two spaces, which are cut here: "    inbox: folder"
        // becomes "  inbox folder". The min keeps substr inside the string when the indentation is
        // shorter than two.
        std::string s = m[1].str().substr(std::min<size_t>(2, m[1].length())) + m[2].str() + " " + m[3].str();
        if (m[4].matched)
            s += " " + m[4].str();
        lines.push_back(s);
    }
    return lines;
}

// Joins the lines into one string so that a failed QCOMPARE prints the lists as a whole. Latin-1
// maps each byte to one character, so bytes that are not valid UTF-8 survive too.
QString Listing(const std::vector<std::string>& v)
{
    std::string s;
    for (const auto& l : v)
        s += l + "\n";
    return QString::fromLatin1(s.data(), qsizetype(s.size()));
}

// The directory iterator promises no order, so the names are sorted by byte value; lists compared
// with the result must be written in that order.
std::vector<std::string> DirNames(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Replaces the pause hook by one that returns at once, so a pack in these tests does not spend
// time waiting. The other hooks keep their defaults.
core::PackHooks NoPause()
{
    core::PackHooks h;
    h.pause = [](int) {};
    return h;
}

// A small database with churn, so the packed copy differs from it.
Model SeedForSwap(const std::string& db)
{
    Model model;
    // Twelve versions of one key, each about 500 bytes longer than the one before. The model takes
    // just the last: i = 11 gives 11 * 500 = 5500 letters after "version 11".
    for (int i = 0; i < 12; ++i)
        Put(db, K({"Notes", "n"}), "version " + std::to_string(i) + std::string(size_t(i) * 500, 'v'));
    model[K({"Notes", "n"})] = "version 11" + std::string(5500, 'v');
    Put(db, K({"Mailboxes", "inbox", "m1"}), "first message");
    model[K({"Mailboxes", "inbox", "m1"})] = "first message";
    Put(db, "Initialization", "QteMarks=> \r\n");
    model["Initialization"] = "QteMarks=> \r\n";
    return model;
}

// Makes a path independent of where the scratch directory lies: dir + "/LW.dbc" becomes "LW.dbc".
// The slash is part of the prefix test, so a sibling whose name merely starts with the same text
// is returned whole.
std::string Local(const std::string& path, const std::string& dir)
{
    if (path == dir)
        return "<dir>";
    return path.rfind(dir + "/", 0) == 0 ? path.substr(dir.size() + 1) : path;
}

// Gives one step as text, such as "rename LW.dbc.tmp LW.dbc". Steps that work on a single path
// leave the second one empty, and a step that did not succeed ends in " failed".
std::string Describe(const platform::DurableCall& c, const std::string& dir)
{
    std::string s = std::string(platform::DurableStepName(c.step)) + " " + Local(c.path, dir);
    if (!c.to.empty())
        s += " " + Local(c.to, dir);
    return s + (c.ok ? "" : " failed");
}

// What the next start finds: the recovery, then every key of the model.
QString NextStart(const testutil::DirSnapshot& stop, const Model& model, const Model& older)
{
    // The stop is restored into a directory of its own, so recovery can change files there without
    // touching the snapshot or the directory the pack ran in. The result is "ok" or a text naming
    // the first thing that is wrong.
    dbtest::Scratch next;
    testutil::RestoreSnapshot(stop, next.Path());
    const std::string db = next.File("LW.dbc");
    platform::BoxResponder boxes;
    core::RecoverReplacedDatabase(db, next.File("LW.pgp"));
    // After a stop in the swap the database is still under its name, so the recovery has nothing
    // to report and a box counts as a failure.
    if (boxes.Count() != 0)
        return QString::fromStdString("a box: " + boxes.Last().text);
    if (dbtest::Exists(db + ".wipe"))
        return "the old copy is still there";
    if (dbtest::Check(db) != "ok\n")
        return QString::fromStdString("LW.dbc: " + dbtest::Check(db));
    // One of the two models must match in full; a mixture of both is not accepted. Packing changes
    // no data, so the caller in this document passes the same model twice.
    for (const Model* m : {&model, &older}) {
        bool all = true;
        for (const auto& [key, bytes] : *m)
            all = all && Get(db, key) == bytes;
        if (all)
            return "ok";
    }
    return "LW.dbc does not hold the data";
}

} // namespace

// Each slot builds its own scratch directory and form, so the tests share no state. A slot whose
// name ends in _data fills the table of rows for the slot of the same name, which then runs once
// per row.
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
        // The timer that starts the copy must be idle after construction; its interval is set
        // already, but the form has not been shown.
        QVERIFY(!form.StartTimer->isActive());
        QCOMPARE(form.StartTimer->interval(), 100);
        // With integer division, x is 100 + 391 / 2 = 295 and y is 100 + 318 / 2 = 259. The owner
        // needs a geometry for this but is not shown.
        QCOMPARE(form.frameGeometry().topLeft(), QPoint(100 + (600 - 209) / 2, 100 + (400 - 82) / 2));
    }

    void packsAWellUsedDatabase()
    {
        dbtest::Scratch dir;
        const std::string db = dir.File("LW.dbc");
        Model model;
        // Writes to the database and the model together, so the model holds the last value of each
        // key. Data that should not survive the pack goes through Put directly.
        auto put = [&](const std::string& key, const std::string& bytes) {
            Put(db, key, bytes);
            model[key] = bytes;
        };
        // Written out of order and in mixed case: the listing expected below is sorted without
        // regard to case, with "Banana" between "apple" and "big".
        put("cherry", "C");
        put("apple", "A");
        put("Banana", "B");
        std::string big;
        // The multiplication scatters the numbers, so neighbouring lines differ: i = 1 gives 7919
        // and i = 2 gives 15838 - 10007 = 5831. The largest product is about 158 million and fits
        // in an int.
        for (int i = 0; i < 20000; ++i)
            big += "line " + std::to_string(i * 7919 % 10007) + "\r\n";
        put("big", big);
        std::string binary;
        // Covers all byte values, among them zero and 0xFF, the byte that separates names in a key
        // but has no meaning inside a value.
        for (int i = 0; i < 256; ++i)
            binary += static_cast<char>(i);
        put("binary", binary);
        put(K({"Mailboxes", "inbox", "m2"}), "second");
        put(K({"Mailboxes", "inbox", "m1"}), "first");
        // Nineteen rewrites with growing text and then a very short one leave much outdated data
        // behind, while the model keeps just "final".
        for (int i = 0; i < 20; ++i)
            put(K({"Notes", "zeta"}), "version " + std::to_string(i) + std::string(size_t(i) * 300, 'z'));
        put(K({"Notes", "zeta"}), "final");
        put(K({"Notes", "Alpha"}), "alpha");
        // A folder full of records, then deleted: they stay allocated.
        uint32_t noise = 12345;
        for (int i = 0; i < 30; ++i) {
            // Noise gains little from compression, so these 30 records of 4000 bytes take real
            // room, which the size check below depends on. The generator runs on across the
            // records, and unsigned arithmetic makes its overflow well defined.
            std::string junk(4000, '\0');
            for (char& c : junk)
                c = static_cast<char>((noise = noise * 1103515245u + 12345u) >> 24);
            Put(db, K({"Trash", "t" + std::to_string(i)}), junk);
        }
        // A null buffer deletes. Here the key names a folder, and the whole folder goes with it.
        QCOMPARE(core::WriteDbEntry("Trash", nullptr, db), core::DbOk);
        // An emptied folder is kept as an empty folder.
        Put(db, K({"Empty", "x"}), "x");
        QCOMPARE(core::WriteDbEntry(K({"Empty", "x"}), nullptr, db), core::DbOk);
        // A name without a record.
        {
            // The block closes the manager before the form is built. A manager that still held the
            // file would make the pack fail, as lockedDatabaseFailsCleanly shows.
            core::TFileManager manager(db);
            core::TFMindex top(manager, nullptr, "");
            // An offset of -1 gives a name that points at no record, which the decoder lists as
            // "none". The packed listing below no longer has it.
            top.SetEntryOffset("ghost", -1);
            top.SaveFolder();
        }
        QVERIFY(Listing(Shape(db)).contains("ghost none"));
        const auto sizeBefore = fs::file_size(db);

        platform::BoxResponder boxes;
        std::vector<std::string> labels;
        core::PackHooks hooks = NoPause();
        hooks.showLabel = [&](const std::string& l) { labels.push_back(l); };
        core::TPackForm form(nullptr, db, hooks);
        // exec runs the copy and returns 1 when the packed file has taken the database's place;
        // the failure tests below expect 2.
        QCOMPARE(form.exec(), 1);
        QCOMPARE(boxes.Count(), 0);

        // The deleted noise alone is about 120,000 bytes, so a copy holding just the live records
        // must come out below half the old size. The message prints both sizes.
        QVERIFY2(fs::file_size(db) < sizeBefore / 2,
                 (std::to_string(fs::file_size(db)) + " of " + std::to_string(sizeBefore)).c_str());
        // Neither the temporary copy nor the old file under its second name may remain.
        QCOMPARE(DirNames(dir.Path()), std::vector<std::string>{"LW.dbc"});
        QCOMPARE(dbtest::Check(db), std::string("ok\n"));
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
        // The decoder must see the live entries and the empty folder, but neither "Trash" nor
        // "ghost". The loop after it reads the same data back through the program's own reader.
        QCOMPARE(Listing(Shape(db)), Listing(expected));
        for (const auto& [key, bytes] : model)
            QCOMPARE(Get(db, key), bytes);
        QCOMPARE(dbtest::Decode({"get", db, "big"}).out, big);
        // A label is the folder name between two groups of three dots. The top folder has an empty
        // name and comes first, which gives six dots.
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
        // Checked before exec: building the form already removes the leftover, so old data does
        // not stay around until the copy starts.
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
        // Sound entries sort on both sides of the damaged one, so the copy has both a good start
        // and a good end around the record that stops it.
        Put(db, "first", "fine");
        std::string text;
        for (int i = 0; i < 400; ++i)
            text += "the quick brown fox " + std::to_string(i) + "\r\n";
        Put(db, K({"Notes", "hurt"}), text);
        Put(db, "zlast", "fine too");
        int32_t offset = -1;
        {
            // The offset is read through the folder index, and the block closes the manager before
            // the file is changed underneath it.
            core::TFileManager manager(db);
            core::TFMindex top(manager, nullptr, "");
            core::TFMindex notes(manager, &top, "Notes");
            offset = notes.EntryOffset("hurt");
        }
        QVERIFY(offset > 0);
        std::string bytes = dbtest::ReadFile(db);
        // The number four bytes into the record is taken as the stored length, and the stored
        // bytes as starting at byte 12. With a length of 100 the byte at offset + 62 is changed,
        // in the middle of the data. XOR with a value other than zero is certain to change it.
        const int32_t stored = dbtest::Int32At(bytes, size_t(offset) + 4);
        bytes[size_t(offset) + 12 + size_t(stored) / 2] ^= 0x5A;
        dbtest::WriteFile(db, bytes);

        platform::BoxResponder boxes;
        core::TPackForm form(nullptr, db, NoPause());
        QCOMPARE(form.exec(), 2);
        // Compared with the bytes that include the damage: a failed pack must neither repair nor
        // rewrite anything. The second box check shows that the message names the entry that could
        // not be read.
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
            // The holder outlives the form, so the file stays in use for the whole attempt. The
            // content is compared after the block, when the holder has let go of it.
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
        // These are filled in by the pause hook and checked after exec. The hook needs the form,
        // but the hooks must exist before the form is built, so it goes through a pointer that is
        // set just before exec.
        int threw = 0;
        bool stayedOpen = true;
        core::TPackForm* formPtr = nullptr;
        core::PackHooks hooks = NoPause();
        hooks.pause = [&](int ms) {
            // The pause is the moment when other code of the program gets to run in the middle of
            // a pack, so the attempts below are made from here.
            QCOMPARE(ms, 200);
            // The pack holds the database during the copy, so the write must end in DbFileError. A
            // write that went through would be lost when the copy replaces the file.
            try {
                Put(db, "intruder", "lost?");
            } catch (const platform::DbFileError&) {
                ++threw;
            }
            // Three ways to close a dialog are tried: the reject call, the close event and the
            // Escape key. The flag stays true only if the form is still visible and packing after
            // each pause.
            formPtr->reject();
            formPtr->close();
            QTest::keyClick(formPtr, Qt::Key_Escape);
            stayedOpen = stayedOpen && formPtr->isVisible() && formPtr->Packing();
        };
        core::TPackForm form(nullptr, db, hooks);
        formPtr = &form;
        QCOMPARE(form.exec(), 1);
        QCOMPARE(threw, 2); // the top folder and "F"
        QVERIFY(stayedOpen);
        QCOMPARE(Get(db, "a"), std::string("1"));
        QCOMPARE(Get(db, K({"F", "b"})), std::string("2"));
        // The refused write must not turn up in the packed file either.
        core::TDataBuf buf;
        QVERIFY(!core::ReadDbBuf("intruder", &buf, db));
    }

    // The swap at the end of a pack: a stop after any of its steps leaves a
    // complete database under its name, which the next start opens.
    void everySwapStopLeavesTheDatabase_data()
    {
        // The column names what already lies under the ".wipe" name, which the swap needs for the
        // old file.
        QTest::addColumn<QString>("before");
        QTest::newRow("plain") << "";
        QTest::newRow("stale-old-copy-beside") << "stale";
        QTest::newRow("old-copy-linked-to-the-database") << "link";
        QTest::newRow("symbolic-link-at-the-old-copy-name") << "symlink";
    }
    void everySwapStopLeavesTheDatabase()
    {
        QFETCH(QString, before);
        dbtest::Scratch dir;
        const std::string db = dir.File("LW.dbc");
        const Model model = SeedForSwap(db);
        if (before == "stale")
            dbtest::WriteFile(db + ".wipe", "AN OLD PLAIN COPY");
        if (before == "link")
            QCOMPARE(::link(db.c_str(), (db + ".wipe").c_str()), 0);
        // Only the link goes; what it points at is never wiped.
        const std::string outside = dir.File("../" + fs::path(dir.Path()).filename().string() + "-outside");
        if (before == "symlink") {
            dbtest::WriteFile(outside, "NOT OURS");
            fs::create_symlink(outside, db + ".wipe");
        }
        const auto sizeBefore = fs::file_size(db);

        platform::BoxResponder boxes;
        // The first snapshot is taken before the pack, so the list also covers a stop before the
        // first step.
        std::vector<testutil::DirSnapshot> stops{testutil::TakeSnapshot(dir.Path(), "start")};
        std::vector<std::string> steps;
        {
            // The watch reports a step after it was carried out, so each snapshot shows the
            // directory just as a stop after that step would leave it. The block ends the watch
            // before the checks begin.
            platform::DurableStepWatch watch([&](const platform::DurableCall& c) {
                steps.push_back(Describe(c, dir.Path()));
                stops.push_back(testutil::TakeSnapshot(dir.Path(), steps.back()));
            });
            core::TPackForm form(nullptr, db, NoPause());
            QCOMPARE(form.exec(), 1);
        }
        QCOMPARE(boxes.Count(), 0);
        QVERIFY(fs::file_size(db) < sizeBefore);
        QCOMPARE(DirNames(dir.Path()), std::vector<std::string>{"LW.dbc"});
        if (before == "symlink") {
            QCOMPARE(dbtest::ReadFile(outside), std::string("NOT OURS"));
            fs::remove(outside);
        }
        // The five steps of a plain swap and the starting state make six. The check guards against
        // a watch that reports nothing, with which the loop below would prove very little.
        QVERIFY2(stops.size() >= 6, std::to_string(stops.size()).c_str());
        for (const auto& stop : stops) {
            QVERIFY2(stop.Has("LW.dbc"), (stop.after + ": " + stop.Names()).c_str());
            // Each stop goes through the recovery on its own, and the data must be complete
            // whichever side of the rename it lies on.
            QCOMPARE(NextStart(stop, model, model), QString("ok"));
        }
    }

    // The durable order: the copy synced, the old file given a second name,
    // the copy renamed over the database, the directory synced, and only then
    // the old file wiped.
    void swapStepsComeInTheDurableOrder()
    {
        dbtest::Scratch dir;
        const std::string db = dir.File("LW.dbc");
        SeedForSwap(db);
        platform::BoxResponder boxes;
        std::vector<std::string> steps;
        {
            platform::DurableStepWatch watch(
                [&](const platform::DurableCall& c) { steps.push_back(Describe(c, dir.Path())); });
            core::TPackForm form(nullptr, db, NoPause());
            QCOMPARE(form.exec(), 1);
        }
        // The order carries the guarantee. Syncing the copy first keeps the database name from
        // pointing at unwritten data after a power cut. Syncing the directory before the wipe
        // makes the rename lasting; with the two exchanged, the old name could come back and point
        // at wiped content.
        const std::vector<std::string> expected = {"sync-data LW.dbc.tmp", "link LW.dbc LW.dbc.wipe",
                                                   "rename LW.dbc.tmp LW.dbc", "sync-dir <dir>", "wipe LW.dbc.wipe"};
        QCOMPARE(Listing(steps), Listing(expected));
    }

    // A rename that fails leaves the database as it was, says so, and wipes
    // the spare copy.
    void failedRenameLeavesTheDatabase()
    {
        dbtest::Scratch dir;
        const std::string db = dir.File("LW.dbc");
        const Model model = SeedForSwap(db);
        const std::string bytes = dbtest::ReadFile(db);
        platform::BoxResponder boxes;
        {
            // The callback runs between the link and the rename. With a directory under the copy's
            // name, the rename would have to put a directory over a plain file, which the system
            // refuses.
            platform::DurableStepWatch watch([&](const platform::DurableCall& c) {
                // The copy's name taken by a directory, just before the rename.
                if (c.step == platform::DurableStep::Link)
                    fs::rename(db + ".tmp", db + ".tmp.moved"), fs::create_directory(db + ".tmp");
            });
            core::TPackForm form(nullptr, db, NoPause());
            QCOMPARE(form.exec(), 2);
        }
        QVERIFY(boxes.SawText("the packed copy could not take its place"));
        // The old file already had its second name when the rename failed. Removing that name must
        // leave the content as it was, so the bytes are compared and the entries read as well.
        QVERIFY(dbtest::ReadFile(db) == bytes);
        QVERIFY(!dbtest::Exists(db + ".wipe"));
        for (const auto& [key, value] : model)
            QCOMPARE(Get(db, key), value);
    }

    // The next start after a stop of the older order (the database wiped,
    // the copy not yet renamed), and the states around it.
    void startRecoversAMissingDatabase_data()
    {
        // A row gives the state to prepare, a part of the expected box text (empty for no box),
        // the files left afterwards, and whether the copy took the database's place.
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<bool>("recovered");
        QTest::newRow("missing-with-complete-copy")
            << "missing"
            << "has been put in its place" << QStringList{"LW.dbc", "LW.ini"} << true;
        QTest::newRow("empty-with-complete-copy")
            << "empty"
            << "has been put in its place" << QStringList{"LW.dbc", "LW.ini"} << true;
        QTest::newRow("missing-with-damaged-copy")
            << "damaged"
            << "cannot be read whole" << QStringList{"LW.dbc.tmp", "LW.ini"} << false;
        QTest::newRow("missing-with-empty-copy")
            << "empty-copy"
            << "cannot be read whole" << QStringList{"LW.dbc.tmp", "LW.ini"} << false;
        // The encrypted file is newer than the copy, so the copy is not the latest data. It is
        // neither put in place nor removed, and no box appears.
        QTest::newRow("copy-older-than-the-encrypted-database")
            << "stale"
            << "" << QStringList{"LW.dbc.tmp", "LW.ini", "LW.pgp"} << false;
        QTest::newRow("missing-with-copy-and-old-copy-left")
            << "old-left"
            << "has been put in its place" << QStringList{"LW.dbc", "LW.ini"} << true;
        QTest::newRow("old-copy-beside-the-database") << "old-beside"
                                                      << "" << QStringList{"LW.dbc", "LW.ini"} << false;
    }
    void startRecoversAMissingDatabase()
    {
        QFETCH(QString, state);
        QFETCH(QString, box);
        QFETCH(QStringList, after);
        QFETCH(bool, recovered);
        dbtest::Scratch dir;
        const std::string db = dir.File("LW.dbc");
        const std::string packed = db + ".tmp";
        // An unrelated file that must be there in all the listings afterwards, which shows that
        // the recovery leaves its neighbours alone.
        dbtest::WriteFile(dir.File("LW.ini"), "install");
        const Model model = SeedForSwap(db);
        // All states start from a complete copy and no database; the branches below change that
        // where their state differs.
        fs::rename(db, packed);
        if (state == "empty")
            dbtest::WriteFile(db, "");
        if (state == "damaged") {
            std::string bytes = dbtest::ReadFile(packed);
            // Cutting the file in half keeps a plausible beginning, so the damage shows only when
            // the copy is read as a whole.
            bytes.resize(bytes.size() / 2);
            dbtest::WriteFile(packed, bytes);
        }
        if (state == "empty-copy")
            dbtest::WriteFile(packed, "");
        if (state == "stale") {
            dbtest::WriteFile(dir.File("LW.pgp"), "encrypted later");
            // The time is set explicitly to five seconds after the copy's, because two files
            // written in quick succession may carry the same time.
            const auto t = fs::last_write_time(packed);
            fs::last_write_time(dir.File("LW.pgp"), t + std::chrono::seconds(5));
        }
        if (state == "old-left")
            dbtest::WriteFile(db + ".wipe", "OLD PLAIN");
        if (state == "old-beside") {
            // The copy goes back under the database name, so here the database is present and the
            // old copy beside it is the one thing to clear away.
            fs::rename(packed, db);
            dbtest::WriteFile(db + ".wipe", "OLD PLAIN");
        }
        // Needed for the rows where the copy is not used: it must stay byte for byte, as it may be
        // the last trace of the data.
        const std::string before = dbtest::ReadFile(packed);
        platform::BoxResponder boxes;
        core::RecoverReplacedDatabase(db, dir.File("LW.pgp"));
        if (box.isEmpty())
            QCOMPARE(boxes.Count(), 0);
        else
            QVERIFY2(boxes.SawText(box.toStdString()), boxes.Count() ? boxes.Last().text.c_str() : "no box");
        QStringList names;
        for (const std::string& n : DirNames(dir.Path()))
            names << QString::fromStdString(n);
        QCOMPARE(names, after);
        // The database must hold the full model both when the copy was put in place and when it
        // had been there from the start.
        if (recovered || state == "old-beside")
            for (const auto& [key, bytes] : model)
                QCOMPARE(Get(db, key), bytes);
        if (!recovered && state != "old-beside")
            QVERIFY(dbtest::ReadFile(packed) == before);
    }
};

// Supplies a main with the application object that the widgets need. The moc file is included
// after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(PackTest)
#include "pack_test.moc"
