// Attachments turned into a multipart message: base64 against coreutils,
// the content-type table, the boundary, missing files and cancel.
#include "transport/TMimeMan.h"

#include "core/TConsoleApp.h"
#include "platform/MessageBox.h"
#include "tests/common/ScratchDir.h"

#include <gtest/gtest.h>

#include <fstream>

using platform::TStringList;
using namespace transport;

namespace {

// Byte i is (i * 37 + 11) & 0xFF, so a file starts 11, 48, 85. As 37 is odd, all 256 byte values
// turn up before the pattern repeats, which puts control and 8-bit bytes into the larger files.
// Size 0 still creates an empty file.
void WriteFile(const std::string& path, size_t size)
{
    std::ofstream f(path, std::ios::binary);
    for (size_t i = 0; i < size; ++i)
        f.put(char((i * 37 + 11) & 0xFF));
}

// Ends every line with a line feed, the last one too, so a comparison of two joined lists also
// compares where the lines break. A start at or past the end gives an empty string.
std::string Joined(const TStringList& lines, int from)
{
    std::string s;
    for (int i = from; i < lines.Count(); ++i)
        s += lines[i] + "\n";
    return s;
}

// Coreutils' base64 of the file, its lines joined as Joined does; the test
// fails when the program does not run and end well.
std::string Coreutils(const std::string& path)
{
    TStringList lines;
    // Sixty characters of base64 carry 45 bytes, and this width has to match the lines TMimeMan
    // writes. The check below is an EXPECT because the ASSERT macros only work in functions that
    // return void.
    const uint32_t result = core::RunConsoleProgram({"base64", "-w", "60", path}, &lines, core::kSwHide);
    EXPECT_EQ(result, 0u) << "base64 -w 60 " << path << ": " << lines.Text();
    return Joined(lines, 0);
}

// The parameter is the size of the file in bytes.
class Base64SizeTest : public testing::TestWithParam<size_t> {};

TEST_P(Base64SizeTest, SameAsCoreutils)
{
    testutil::ScratchDir dir("mime");
    const std::string path = dir.File("f.bin");
    WriteFile(path, GetParam());
    TStringList msg, transcript;
    TMimeMan job(&msg, &transcript, nullptr);
    // The encoder is called on its own, without the multipart steps around it, so msg holds
    // nothing but base64 lines from index 0 on.
    job.Base64EncodeFile(path);
    EXPECT_EQ(job.Status, 0);
    EXPECT_EQ(Joined(msg, 0), Coreutils(path));
    EXPECT_EQ(transcript[0], " Mime encoding file: \"" + path + "\"");
}

// Sizes 3, 4 and 5 end in no padding, two and one padding characters. 45 bytes fill one line of 60
// exactly, 46 spill four characters onto a second line, and 1000 make 22 full lines and one of 16
// characters. Size 0 must give no line at all.
INSTANTIATE_TEST_SUITE_P(Sizes, Base64SizeTest, testing::Values(0, 3, 4, 5, 45, 46, 1000));

TEST(ContentTypeTest, Table)
{
    // The extension is matched without regard to case, and an unknown or absent one falls back to
    // application/octet-stream. In the last row the dot belongs to the directory, so it must not
    // be taken for the start of an extension.
    const std::pair<const char*, const char*> rows[] = {{"a.htm", "text/html"},
                                                        {"a.HTML", "text/html"},
                                                        {"a.au", "audio/basic"},
                                                        {"a.snd", "audio/basic"},
                                                        {"a.aif", "audio/aiff"},
                                                        {"a.gif", "image/gif"},
                                                        {"a.jpg", "image/jpeg"},
                                                        {"a.avi", "video/avi"},
                                                        {"a.rtf", "text/rtf"},
                                                        {"report.Txt", "text/plain"},
                                                        {"noext", "application/octet-stream"},
                                                        {"a.zip", "application/octet-stream"},
                                                        {"dir.d/noext", "application/octet-stream"}};
    for (const auto& [name, type] : rows)
        EXPECT_EQ(ContentTypeOf(name), type) << name;
}

TEST(MimeBoundaryTest, FromTheMinute)
{
    core::LocalTime t;
    t.year = 2001;
    t.month = 1;
    t.day = 3;
    t.hour = 9;
    t.minute = 5;
    t.second = 59;
    // Each field takes two digits: the day gives 03, the hour 09 and the minute 05, while month
    // and year both give 01. The 59 seconds leave no trace, so two calls within one minute return
    // the same boundary.
    EXPECT_EQ(MimeBoundary(t), "= Multipart Boundary 0103010905");
}

class MimeBuildTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Questions are recorded and answered here instead of being shown. The answer is read when
        // the box is asked for, so a test may still change it after SetUp.
        platform::SetBoxShower([this](const platform::BoxRequest& r) {
            asked.push_back(r.text);
            return answer;
        });
    }
    // The installed function holds a pointer to this fixture, so it has to be replaced before the
    // fixture is destroyed.
    void TearDown() override { platform::SetBoxShower({}); }
    // Stands in for the clock, which makes the boundary a known constant. It is static so that it
    // can be passed as a plain function.
    static core::LocalTime Pinned()
    {
        core::LocalTime t;
        t.year = 2001;
        t.month = 1;
        t.day = 3;
        t.hour = 9;
        t.minute = 5;
        return t;
    }
    testutil::ScratchDir dir{"mime"};
    std::vector<std::string> asked;
    int answer = platform::IDYES;
};

TEST_F(MimeBuildTest, TwoHeadersMixedCasePathsInOrder)
{
    const std::string first = dir.File("Report.Txt"), second = dir.File("Pic");
    WriteFile(first, 5);
    WriteFile(second, 46);
    TStringList msg;
    msg.Add("To: a@b");
    msg.Add("Attachment: " + first);
    // The writer's own Content-Type has to give way to the multipart one. It stands between the
    // two attachments, so removing lines around it must not upset their order.
    msg.Add("Content-Type: text/plain");
    // A path in quotes is accepted as well as a bare one.
    msg.Add("Attachment: \"" + second + "\"");
    msg.Add("");
    msg.Add("hello");
    msg.Add("");
    TStringList transcript;
    EXPECT_TRUE(MimeEncodeMessage(&msg, &transcript, nullptr, Pinned));
    EXPECT_TRUE(asked.empty());
    const std::string b = "= Multipart Boundary 0103010905";
    // Both Attachment lines and the old Content-Type are gone, and the new MIME lines follow the
    // header that is left. The attachment name appears in lower case although the file is opened
    // by its mixed-case path.
    std::vector<std::string> want = {"To: a@b",
                                     "MIME-Version: 1.0",
                                     "Content-Type: multipart/mixed;",
                                     "\tboundary=\"" + b + "\"",
                                     "",
                                     "This is a multipart MIME message.",
                                     "",
                                     "--" + b,
                                     "Content-Type: text/plain; charset=\"iso-8859-1\"",
                                     "Content-Transfer-Encoding: 7bit",
                                     "",
                                     "hello",
                                     "",
                                     "--" + b,
                                     "Content-Type: text/plain; name=\"report.txt\"",
                                     "Content-Transfer-Encoding: base64",
                                     "Content-Disposition: attachment; filename=\"report.txt\""};
    // Strictly greater, because base64 data and the second part follow the lines listed. It also
    // keeps the indexes in the loop below within range.
    ASSERT_GT(msg.Count(), int(want.size()));
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(msg[int(i)], want[i]) << i;
    // Two more hyphens after the boundary mark the end of the whole multipart body.
    EXPECT_EQ(msg[msg.Count() - 1], "--" + b + "--");
    EXPECT_NE(msg.Text().find("Content-Type: application/octet-stream; name=\"pic\""), std::string::npos);
    // The pointer to the running job must be cleared once the call is over, as the job itself no
    // longer exists.
    EXPECT_EQ(MimeJob(), nullptr);
}

// RFC 2045 §6.2: the text part says what its bytes are, and they stay.
TEST_F(MimeBuildTest, EightBitTextPartNamesWindows1252)
{
    const std::string file = dir.File("a.bin");
    WriteFile(file, 3);
    // The literal is split after \xDF because the following e is a hex digit and would be read as
    // part of the escape.
    TStringList msg(std::string("To: a@b\r\nAttachment: ") + file +
                    "\r\n\r\nGr\xFC\xDF"
                    "e 5 \x80\r\n");
    EXPECT_TRUE(MimeEncodeMessage(&msg, nullptr, nullptr, Pinned));
    EXPECT_EQ(msg[8], "Content-Type: text/plain; charset=windows-1252");
    EXPECT_EQ(msg[9], "Content-Transfer-Encoding: 8bit");
    EXPECT_EQ(msg[10], "");
    EXPECT_EQ(msg[11],
              "Gr\xFC\xDF"
              "e 5 \x80");
}

TEST_F(MimeBuildTest, MissingOnlyFileAnsweredYesLeavesPlainText)
{
    TStringList msg(std::string("To: a@b\r\nAttachment: ") + dir.File("gone") + "\r\n\r\nhello\r\n");
    answer = platform::IDYES;
    EXPECT_TRUE(MimeEncodeMessage(&msg, nullptr, nullptr, Pinned));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "The file attachment \"" + dir.File("gone") + "\" does not exist!\n\n Continue without?");
    // With no attachment left the message stays plain: no MIME lines are added, and only the
    // Attachment line has gone.
    EXPECT_EQ(msg.Text(), "To: a@b\r\n\r\nhello\r\n");
}

TEST_F(MimeBuildTest, MissingFileAnsweredNoFails)
{
    const std::string real = dir.File("real.txt");
    WriteFile(real, 10);
    // One Attachment line may name several files, separated by commas. The missing one comes
    // first, and the No fails the whole call although the second file exists.
    TStringList msg(std::string("To: a@b\r\nAttachment: ") + dir.File("gone") + ", " + real + "\r\n\r\nhello\r\n");
    answer = platform::IDNO;
    EXPECT_FALSE(MimeEncodeMessage(&msg, nullptr, nullptr, Pinned));
    // The Attachment line is removed even when the call fails, so the caller gets back a message
    // that no longer names its files.
    EXPECT_EQ(msg.Text(), "To: a@b\r\n\r\nhello\r\n");
}

// Cancels the job at its first progress after the first line.
class CancelAtFirst : public core::TProgress {
public:
    int Position() const override { return pos; }
    void SetPosition(int p) override
    {
        pos = p;
        // Position 0 is passed over, so a reset of the bar does not cancel. The job is reached
        // through MimeJob(), which may be null.
        if (p > 0 && MimeJob())
            MimeJob()->Cancel = true;
    }
    int pos = 0;
};

TEST_F(MimeBuildTest, CancelAfterTheFirstLine)
{
    const std::string big = dir.File("big.bin");
    // 4500 bytes would make 100 full lines, so the cancel comes long before the end.
    WriteFile(big, 4500);
    TStringList msg(std::string("To: a@b\r\nAttachment: ") + big + "\r\n\r\nhello\r\n");
    CancelAtFirst progress;
    TStringList transcript;
    TMimeMan job(&msg, &transcript, &progress);
    job.Clock = Pinned;
    // Set by hand because the job is built here directly, to have its Status at hand afterwards.
    // It must be in place before BuildMultipart, or the progress object finds no job to cancel.
    MimeJob() = &job;
    job.BuildMultipart();
    MimeJob() = nullptr;
    EXPECT_EQ(job.Status, -2);
    // The last line is a full base64 line and the one before it is the empty line that ends the
    // part's header. So exactly one line was written, and no closing boundary.
    EXPECT_EQ(msg[msg.Count() - 1].size(), 60u);
    EXPECT_EQ(msg[msg.Count() - 2], "");
}

// RFC 2045 §5.1 and RFC 2231 §4: an attachment's name travels as a quoted
// string, with the exact bytes in the extended form when it cannot carry them.
TEST_F(MimeBuildTest, AttachmentNameQuotedTable)
{
    struct Row {
        const char* name;
        std::string file;
        std::vector<std::string> lines; // from the Content-Type line of the part
    };
    // A double quote fits into a quoted string with a backslash before it. Control and 8-bit bytes
    // do not, so they become underscores there, and a filename* line carries the exact bytes, \xE9
    // as %E9. That form also encodes characters the quoted one keeps, such as ; as %3B and * as
    // %2A.
    const Row rows[] = {
        {"plain-name-unchanged",
         "plain.txt",
         {"Content-Type: text/plain; name=\"plain.txt\"", "Content-Transfer-Encoding: base64",
          "Content-Disposition: attachment; filename=\"plain.txt\"", ""}},
        {"double-quote-escaped",
         "say \"hi\".txt",
         {"Content-Type: text/plain; name=\"say \\\"hi\\\".txt\"", "Content-Transfer-Encoding: base64",
          "Content-Disposition: attachment; filename=\"say \\\"hi\\\".txt\"", ""}},
        {"eight-bit-gets-extended-form",
         "caf\xE9 \x80.txt",
         {"Content-Type: text/plain; name=\"caf_ _.txt\"", "Content-Transfer-Encoding: base64",
          "Content-Disposition: attachment; filename=\"caf_ _.txt\";", "\tfilename*=windows-1252''caf%E9%20%80.txt",
          ""}},
        {"control-and-specials-percent-encoded",
         "a\x01;b*'%.bin",
         {"Content-Type: application/octet-stream; name=\"a_;b*'%.bin\"", "Content-Transfer-Encoding: base64",
          "Content-Disposition: attachment; filename=\"a_;b*'%.bin\";",
          "\tfilename*=windows-1252''a%01%3Bb%2A%27%25.bin", ""}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string file = dir.File(row.file);
        WriteFile(file, 3);
        TStringList msg;
        msg.Add("To: a@b");
        msg.Add("Attachment: " + file);
        msg.Add("");
        msg.Add("hello");
        ASSERT_TRUE(MimeEncodeMessage(&msg, nullptr, nullptr, Pinned));
        // The multipart and text part types carry no name=, so the search stops at the
        // attachment's line. If there is none, at stays -1 and the check below ends the test.
        int at = -1;
        for (int i = 0; i < msg.Count(); ++i)
            if (msg[i].rfind("Content-Type: ", 0) == 0 && msg[i].find("name=") != std::string::npos)
                at = i;
        ASSERT_GE(at, 0);
        ASSERT_GE(msg.Count(), at + int(row.lines.size()));
        for (size_t i = 0; i < row.lines.size(); ++i)
            EXPECT_EQ(msg[at + int(i)], row.lines[i]) << i;
    }
}

} // namespace
