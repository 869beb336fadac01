// The send window's transcript and its log: 8-bit text, job lines, margins,
// wrapping, cancel and failures inside a step.
#include "sendroad_fixture.h"

#include <QtTest>

using namespace sendroad_test;

// Each test starts from the workspace that init() puts in ws. The tests that run a Mixmaster chain
// reset ws first and build a TMixWorkspace of their own, so cleanup() then calls EndRoad with an
// empty pointer.
class SendRoadTranscriptTest : public QObject {
    Q_OBJECT

    std::unique_ptr<compose_test::TWorkspace> ws;

private slots:
    void init() { StartRoad(ws); }
    void cleanup() { EndRoad(ws); }

    void eightBitText_data();
    void eightBitText();
    void jobLinesAsTheyCome_data();
    void jobLinesAsTheyCome();
    void failedChainSaysWhy();
    void transcriptMargins();
    void wrapWidthFromTheEditor();
    void cancelInTheFirstMoment();
    void exceptionInAStep();
    void logKeepsSixteen();
};

void SendRoadTranscriptTest::eightBitText_data()
{
    // header and body go into the queued message as raw bytes. facts is what the Python parser
    // must print for the sent message, in the same order; an empty value such as "mime=" means
    // that the header is absent.
    QTest::addColumn<std::string>("header");
    QTest::addColumn<std::string>("body");
    QTest::addColumn<bool>("attach");
    QTest::addColumn<QStringList>("facts");
    // In Windows-1252, 0x85 is the ellipsis (U+2026) and 0x80 the euro sign (U+20AC), which is how
    // they appear in the expected subjects. The literal is split before "e" because a hex escape
    // would otherwise take that letter as another digit.
    const std::string greeting = "Gr\xFC\xDF"
                                 "e \x85 5 \x80";
    AddRow("plain, 8-bit subject and body", ("Subject: " + greeting), (greeting + "\r\n"), false,
           QStringList{"mime=1.0", "type=text/plain", "charset=windows-1252", "cte=8bit",
                       "subject='Gr\\xfc\\xdfe \\u2026 5 \\u20ac'", "from=''|me@home.org"});
    // Pure 7-bit text gets no MIME headers at all. The type still reads text/plain because that is
    // the parser's default for an unlabelled message.
    AddRow("7-bit: no label", std::string("Subject: plain"), std::string("plain\r\n"), false,
           QStringList{"mime=", "type=text/plain", "charset=", "cte=", "subject='plain'", "from=''|me@home.org"});
    AddRow("display name in From", std::string("Subject: s\r\nFrom: J\xFCrgen M\xFCller <me@home.org>"),
           std::string("x\r\n"), false,
           QStringList{"mime=", "type=text/plain", "charset=", "cte=", "subject='s'",
                       "from='J\\xfcrgen M\\xfcller'|me@home.org"});
    // Each greeting is 11 bytes, so the unfolded line is 9 + 11 + 1 + 50 + 1 + 11 + 1 + 11 + 1 +
    // 11 = 107 bytes, well over the limit of 78 tested below. The body is 7-bit, so an encoded
    // subject alone brings no MIME-Version.
    AddRow("long subject folds",
           ("Subject: " + greeting + " " + std::string(50, 'x') + " " + greeting + " " + greeting + " " + greeting),
           std::string("x\r\n"), false,
           QStringList{
               "mime=", "type=text/plain", "charset=", "cte=",
               "subject='Gr\\xfc\\xdfe \\u2026 5 \\u20ac " + QString(50, 'x') +
                   " Gr\\xfc\\xdfe \\u2026 5 \\u20ac Gr\\xfc\\xdfe \\u2026 5 \\u20ac Gr\\xfc\\xdfe \\u2026 5 \\u20ac'",
               "from=''|me@home.org"});
    AddRow("remailer lines in the body stay", std::string("Subject: s"),
           ("::\r\nAnon-To: bob@example.org\r\n\r\n##\r\nSubject: " + greeting + "\r\n\r\n" + greeting + "\r\n"), false,
           QStringList{"mime=1.0", "type=text/plain", "charset=windows-1252", "cte=8bit", "subject='s'",
                       "from=''|me@home.org"});
    // This 8-bit header value must leave as raw bytes, neither encoded nor causing a MIME label.
    AddRow("remailer header stays", std::string("Subject: s\r\nAnon-To: J\xFCrgen <bob@example.org>"),
           std::string("x\r\n"), false,
           QStringList{"mime=", "type=text/plain", "charset=", "cte=", "subject='s'", "from=''|me@home.org"});
    // With an attachment the label moves from the message to its text part, so the outer charset
    // and transfer encoding are empty.
    AddRow("attachment, 8-bit text", std::string("Subject: s"), (greeting + "\r\n"), true,
           QStringList{"mime=1.0", "type=multipart/mixed", "charset=", "cte=", "subject='s'", "from=''|me@home.org",
                       "part=windows-1252|8bit"});
    AddRow("attachment, 7-bit text", std::string("Subject: s"), std::string("plain\r\n"), true,
           QStringList{"mime=1.0", "type=multipart/mixed", "charset=", "cte=", "subject='s'", "from=''|me@home.org",
                       "part=iso-8859-1|7bit"});
}

// RFC 2045-2047: 8-bit text leaves labelled as Windows-1252, header values
// as encoded words; the body's bytes are never changed.
void SendRoadTranscriptTest::eightBitText()
{
    QFETCH(std::string, header);
    QFETCH(std::string, body);
    QFETCH(bool, attach);
    QFETCH(QStringList, facts);
    smtp_test::TSmtpServer server;
    QVERIFY(server.Port() > 0);
    UseServer(server);
    QTemporaryDir files;
    const QString file = files.filePath("a.bin");
    WriteAll(file.toStdString(), "\x01\x02\x03");
    std::string text = "Word-Wrap: 0\r\nHost: 127.0.0.1\r\n";
    // The row that brings its own From line must not get a second one; the others get the plain
    // address.
    if (header.find("From: ") == std::string::npos)
        text += "From: me@home.org\r\n";
    text += "To: a@b.org\r\n" + header + "\r\n";
    if (attach)
        text += "Attachment: " + file.toStdString() + "\r\n";
    text += "\r\n" + body;
    // The key's literals are split after \xAD because "a" and "1" are hex digits and would be read
    // as part of the escape.
    Put(Key({"Mail Queue",
             "2026-03-14 09:00:00 ->\xA9S\xAD"
             "a\xAD"
             "s\xAD"
             "1"}),
        text);
    const std::string transcript = RunSession();
    QVERIFY2(transcript.find("All mail sent") != std::string::npos, transcript.c_str());
    QCOMPARE(server.Count(), 1);
    const QByteArray sent = server.Message(1);
    // The body's bytes as written.
    QVERIFY(sent.contains(QByteArray::fromStdString(body)));
    // The envelope carries the bare address even when the From header has a display name, as in
    // the "display name in From" row.
    QCOMPARE(server.Envelope(1).value(1), QString("me@home.org"));
    // The first empty line ends the header. Splitting at LF leaves the CR on the lines, so it
    // counts towards the 78; the last line has none, since the cut falls before it.
    const qsizetype end = sent.indexOf("\r\n\r\n");
    for (const QByteArray& line : sent.left(end).split('\n')) {
        // Only lines that hold an encoded word are bound by the length limit; a long plain line
        // may pass.
        QVERIFY2(line.size() <= 78 || !line.contains("=?"), line.constData());
        // Only the remailer's own line may keep 8-bit bytes in the header.
        if (!line.startsWith("Anon-To:"))
            for (char c : line)
                QVERIFY2(static_cast<unsigned char>(c) < 0x80, line.constData());
    }
    // The whole message is compared once. The Word-Wrap and Host lines steer the session and are
    // not sent, and one more CRLF follows the body's own.
    if (header == "Subject: plain")
        QCOMPARE(sent, QByteArray("From: me@home.org\r\nTo: a@b.org\r\nSubject: plain\r\n\r\nplain\r\n\r\n"));
    // Anon-To is the last line of that row's header, so the rest of the string from there on is
    // the complete raw line.
    if (header.find("Anon-To:") != std::string::npos)
        QVERIFY(sent.contains(QByteArray::fromStdString(header.substr(header.find("Anon-To:")))));
    QProcess py;
    py.start(LW_PYTHON,
             {"-c",
              "import email,sys\n"
              "from email.header import decode_header, make_header\n"
              "from email.utils import parseaddr\n"
              "m=email.message_from_bytes(open(sys.argv[1],'rb').read())\n"
              "dec=lambda v: str(make_header(decode_header(v))) if v else ''\n"
              "print('mime=%s' % m.get('MIME-Version',''))\n"
              "print('type=%s' % m.get_content_type())\n"
              "print('charset=%s' % (m.get_content_charset() or ''))\n"
              "print('cte=%s' % m.get('Content-Transfer-Encoding',''))\n"
              "print('subject=%s' % ascii(dec(m.get('Subject'))))\n"
              "n,a=parseaddr(m.get('From'))\n"
              "print('from=%s|%s' % (ascii(dec(n)), a))\n"
              "if m.is_multipart():\n"
              "  for p in m.walk():\n"
              "    if p.get_content_type()=='text/plain':\n"
              "      print('part=%s|%s' % (p.get_content_charset(), p.get('Content-Transfer-Encoding')))\n",
              server.Dir() + "/1.eml"});
    QVERIFY(py.waitForFinished(20000));
    // The exit code is not looked at: a script that fails leaves out lines, and the comparison
    // catches that. SkipEmptyParts drops the empty piece after the last line break.
    QCOMPARE(QString::fromLatin1(py.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts), facts);
}

void SendRoadTranscriptTest::jobLinesAsTheyCome_data()
{
    QTest::addColumn<bool>("chain");
    QTest::addColumn<QString>("line");
    // The leading space is part of the text looked for.
    AddRow("attachment job", false, " Mime encoding file: ");
    AddRow("Mixmaster job", true, "Mixmaster encrypting... ");
}

// The attachment job's and the Mixmaster job's lines show while the job runs.
void SendRoadTranscriptTest::jobLinesAsTheyCome()
{
    QFETCH(bool, chain);
    QFETCH(QString, line);
    std::unique_ptr<TMixWorkspace> mix;
    // The ordinary workspace goes before the Mixmaster one is built, so the two never exist side
    // by side.
    if (chain) {
        ws.reset();
        mix = std::make_unique<TMixWorkspace>();
        QVERIFY(mix->form);
    }
    smtp_test::TSmtpServer server;
    QVERIFY(server.Port() > 0);
    UseServer(server);
    QTemporaryDir files;
    const QString file = files.filePath("big.bin");
    // Three MiB keep the encoding job busy while the timer below looks for its line.
    WriteAll(file.toStdString(), std::string(3 * 1024 * 1024, 'z'));
    const std::string steering = chain ? "Chain: alpha,bravo" : "Attachment: " + file.toStdString();
    Put(Key({"Mail Queue",
             "2026-03-14 09:00:00 ->\xA9S\xAD"
             "bob\xAD"
             "s\xAD"
             "1"}),
        "Word-Wrap: 0\r\nHost: 127.0.0.1\r\nFrom: me@home.org\r\nTo: bob@example.org\r\n" + steering +
            "\r\nSubject: s\r\n\r\nbody line\r\n");
    bool seen = false;
    const std::string text = line.toStdString();
    // The timer belongs to the form and ends with it. The line counts only if it is in the
    // transcript at a tick where a job is still running, so a line added after the job ended
    // leaves seen false and fails the test.
    const std::string transcript = RunSession([&seen, text](workspace::TSmtpForm* f) {
        auto* poll = new QTimer(f);
        QObject::connect(poll, &QTimer::timeout, f, [f, &seen, text] {
            const bool running = transport::MimeJob() != nullptr || f->MixJob != nullptr;
            if (running && Transcript(f).find(text) != std::string::npos)
                seen = true;
        });
        poll->start(1);
    });
    QVERIFY2(transcript.find("All mail sent") != std::string::npos, transcript.c_str());
    QVERIFY(seen);
}

// A chain that Mixmaster refuses says why, in the banner and the transcript,
// and the session ends with its summary.
void SendRoadTranscriptTest::failedChainSaysWhy()
{
    ws.reset();
    TMixWorkspace mix;
    QVERIFY(mix.form);
    // The name is kept because the message must turn up under the same one in the Problems Queue,
    // where its banner is read below.
    const std::string name = "2026-03-14 09:00:00 ->\xA9S\xAD"
                             "bob\xAD"
                             "s\xAD"
                             "1";
    // The first hop is a name that Mixmaster does not know, which makes it refuse the chain.
    Put(Key({"Mail Queue", name}),
        "Word-Wrap: 0\r\nHost: 127.0.0.1\r\nFrom: me@home.org\r\nTo: bob@example.org\r\nChain: nosuchhop,bravo\r\n"
        "Subject: chained\r\n\r\nbody line\r\n");
    const std::string transcript = RunSession();
    QVERIFY2(transcript.find("Session finished") != std::string::npos, transcript.c_str());
    QVERIFY(transcript.find("Aborting...") != std::string::npos);
    QVERIFY(transcript.find("ERROR: 1 unsent message in PROBLEM Queue!") != std::string::npos);
    // A message that could not be sent is moved to the Problems Queue, and the session still runs
    // on to its summary instead of stopping at the error.
    QCOMPARE(Names(core::kDbProblemsQueue).Count(), 1);
    const std::string banner = BannerText(Stored(Key({"Problems Queue", name})));
    QVERIFY2(banner.find("Mixmaster Error: ( ") != std::string::npos, banner.c_str());
    QVERIFY2(transcript.find("Error: ( ") != std::string::npos, transcript.c_str());
}

// The transcript's text area: 3 pixels from the left, 8 from the right.
void SendRoadTranscriptTest::transcriptMargins()
{
    QRect viewport, contents;
    // The start value of -1 makes the check for a zero margin fail if the callback never ran.
    qreal margin = -1;
    bool scrollBar = false;
    int scrollWidth = 0;
    // The geometry is read while the form exists and compared after the session is over.
    RunSession([&](workspace::TSmtpForm* f) {
        viewport = f->Display->viewport()->geometry();
        contents = f->Display->contentsRect();
        margin = f->Display->document()->documentMargin();
        scrollBar = f->Display->verticalScrollBar()->isVisible();
        scrollWidth = f->Display->verticalScrollBar()->width();
    });
    // The document itself adds no margin, so the viewport's position alone sets the distances
    // below.
    QCOMPARE(margin, qreal(0));
    QCOMPARE(viewport.left() - contents.left(), 3);
    QCOMPARE(viewport.top(), contents.top());
    // Both right edges are inclusive, so their difference is the gap itself. A visible scroll bar
    // stands in that gap and is taken off first.
    QCOMPARE(contents.right() - viewport.right() - (scrollBar ? scrollWidth : 0), 8);
}

// "SendWrapWin": the editor's client width in widths of "X".
void SendRoadTranscriptTest::wrapWidthFromTheEditor()
{
    core::PutSetting("SendWrapWin", "1");
    TMessageWin* w = Compose("Host: h\r\nFrom: a@x\r\nTo: b@y\r\n\r\nbody");
    w->resize(525, 321);
    // Pending layout events must run before the editor's width is read, or it could still be the
    // one from before the resize.
    QApplication::processEvents();
    QPlainTextEdit* e = w->Editor();
    const int x = QFontMetrics(e->font()).horizontalAdvance('X');
    QVERIFY(x > 0);
    // The editor's outer width less its frame and its vertical scroll bar;
    // the text margins inside that width count.
    const int client = e->width() - 2 * e->frameWidth() -
        (e->verticalScrollBar()->isVisible() ? e->verticalScrollBar()->width() : 0);
    // This makes sure that the two widths differ, so that a wrap width worked out from the
    // viewport would not pass unnoticed.
    QVERIFY(client > e->viewport()->width());
    // The division rounds down: a client width of 500 and an "X" of 7 pixels give 71 columns.
    QCOMPARE(workspace::SendWrapWidth(*w), client / x);
}

void SendRoadTranscriptTest::cancelInTheFirstMoment()
{
    Put(Key({"Mail Queue",
             "2026-03-14 09:00:00 ->\xA9S\xAD"
             "a\xAD"
             "s\xAD"
             "1"}),
        kPlain);
    Put(Key({"Problems Queue",
             "2026-03-14 08:00:00 ->\xA9S\xAD"
             "a\xAD"
             "s\xAD"
             "1"}),
        kPlain);
    // The callback presses Cancel before the session has sent anything. Both queues must keep
    // their one message, and the text in the Mail Queue must be unchanged.
    RunSession([](workspace::TSmtpForm* f) { f->CancelBtn->click(); });
    QCOMPARE(Names(core::kDbMailQueue).Count(), 1);
    QCOMPARE(Names(core::kDbProblemsQueue).Count(), 1);
    QCOMPARE(Stored(Key({"Mail Queue", Names(core::kDbMailQueue)[0]})).Text(), std::string(kPlain));
}

void SendRoadTranscriptTest::exceptionInAStep()
{
    const std::string name = "2026-03-14 09:00:00 ->\xA9S\xAD"
                             "a\xAD"
                             "s\xAD"
                             "1";
    Put(Key({"Mail Queue", name}), kPlain);
    bool thrown = false;
    // The flag lets the hook throw just once, so later steps of the same session run normally.
    workspace::MainForm()->Peers().smtp.beforeStep = [&thrown](workspace::TSmtpForm& f) {
        // The first step has taken nothing yet: a guard case for the empty name.
        if (!thrown && f.SentCount == 0) {
            thrown = true;
            throw std::runtime_error("step failed");
        }
    };
    const std::string transcript = RunSession();
    QVERIFY(transcript.find("Exception: step failed") != std::string::npos);
    // After the exception the message stays where it was, with its text untouched, and is not
    // counted as a problem.
    QCOMPARE(Names(core::kDbMailQueue).Count(), 1);
    QCOMPARE(Stored(Key({"Mail Queue", name})).Text(), std::string(kPlain));
    QCOMPARE(Names(core::kDbProblemsQueue).Count(), 0);
}

void SendRoadTranscriptTest::logKeepsSixteen()
{
    // The counter is shared with the clock function, which outlives this scope inside the main
    // form's peers. Each reading moves the time on by one second.
    auto seconds = std::make_shared<int>(0);
    workspace::MainForm()->Peers().smtp.logClock = [seconds] {
        return QDateTime(QDate(2026, 3, 14), QTime(9, 0, 0)).addSecs((*seconds)++);
    };
    // Nothing is queued, and such an empty session is logged too. The sessions are stamped
    // 09:00:00 to 09:00:19; with 16 kept, the first four fall out and the oldest left is 09:00:04.
    // This holds only if a session reads the clock once.
    for (int i = 0; i < 20; ++i)
        RunSession();
    QCOMPARE(Names(core::kDbSmtpLog).Count(), 16);
    QVERIFY(Names(core::kDbSmtpLog)[0].find("09:00:04") != std::string::npos);
}

QTEST_MAIN(SendRoadTranscriptTest)
#include "sendroad_transcript_test.moc"
