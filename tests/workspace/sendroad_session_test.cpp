// Send sessions through the real main window against a scripted SMTP
// server on 127.0.0.1: what is sent, filed, logged and kept.
#include "sendroad_fixture.h"

#include <QtTest>

using namespace sendroad_test;

// Each test puts messages in the queue, lets a session run against its own server and then
// compares the places that must agree: what the server got, the two queues, the "sent" mailbox,
// the transcript and the log. A message must end up in one place, so the checks look at the empty
// places too.
class SendRoadSessionTest : public QObject {
    Q_OBJECT

    std::unique_ptr<compose_test::TWorkspace> ws;

private slots:
    void init() { StartRoad(ws); }
    void cleanup() { EndRoad(ws); }

    void sendFromTheComposeWindow();
    void sessionOutcomes_data();
    void sessionOutcomes();
    void attachments();
    void afterTheFinalDot_data();
    void afterTheFinalDot();
    void replyInMidData();
    void writesThatFail_data();
    void writesThatFail();
};

void SendRoadSessionTest::sendFromTheComposeWindow()
{
    smtp_test::TSmtpServer server;
    QVERIFY(server.Port() > 0);
    UseServer(server);
    TMessageWin* w = Compose("Host: 127.0.0.1\r\nFrom: Me <me@home.org>\r\nTo: a@b.org\r\nBcc: c@d.org\r\n"
                             "Fcc: sent\r\nSubject: hello\r\n\r\nbody text\r\n~~\r\nsignature");
    // The compose window is destroyed some time after a successful Send; QPointer turns null then,
    // where the plain pointer would dangle.
    QPointer<TMessageWin> guard(w);
    std::string transcript;
    // The session starts from the send timer once Send has queued the message.
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [&] {
        workspace::TSmtpForm* f = workspace::SendWindow();
        if (f && Transcript(f).find("Session finished") != std::string::npos) {
            timer->stop();
            transcript = Transcript(f);
            f->CancelBtn->click();
        }
    });
    timer->start(5);
    QVERIFY(workspace::SendThisMessage(w));
    // This waits with the event loop running; without it neither the send timer nor the poll above
    // would fire.
    QTRY_VERIFY_WITH_TIMEOUT(!transcript.empty(), 30000);
    QTRY_VERIFY(!guard);
    QCOMPARE(server.Count(), 1);
    // The Bcc address is a recipient in the envelope, while the message compared next has no Bcc
    // line. Host and Fcc are left out there as well, and the text from "~~" on is cut.
    QCOMPARE(server.Envelope(1), (QStringList{"home.org", "me@home.org", "a@b.org", "c@d.org"}));
    QCOMPARE(server.Message(1),
             QByteArray("From: Me <me@home.org>\r\nTo: a@b.org\r\nSubject: hello\r\n\r\nbody text\r\n\r\n"));
    QVERIFY(transcript.find("All mail sent") != std::string::npos);
    QCOMPARE(Names(core::kDbMailQueue).Count(), 0);
    QCOMPARE(Names(core::kDbProblemsQueue).Count(), 0);
    const TStringList sent = Names(Key({"Mailboxes", "sent"}));
    QCOMPARE(sent.Count(), 1);
    // The filed copy is the sender's own and so keeps the Bcc line that the recipients do not see.
    QVERIFY(Stored(Key({"Mailboxes", "sent", sent[0]})).Text().find("Bcc: c@d.org") != std::string::npos);
    const TStringList logs = Names(core::kDbSmtpLog);
    QCOMPARE(logs.Count(), 1);
    // The log entry's name carries the outcome of the session, so the name is searched and not the
    // text.
    QVERIFY(logs[0].find(" All mail sent") != std::string::npos);
}

void SendRoadSessionTest::sessionOutcomes_data()
{
    QTest::addColumn<QStringList>("options");
    // This column does two jobs. Its start says where the message must end up, and its ending
    // changes the input: "-large" adds a big body and "-norcpt" takes a text without recipients.
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("log");
    QTest::addColumn<QString>("reason");
    AddRow("plain", QStringList{}, "sent", " All mail sent", "");
    AddRow("rcpt refused", QStringList{"--refuse-rcpt", "c@d.org"}, "problems", " Error: send aborted",
           "#  SMTP Error: 550 No such user here");
    AddRow("refused after the dot", QStringList{"--refuse-data"}, "problems", " Error: send aborted",
           "#  SMTP Error: 554 Content refused");
    // A body larger than the sockets hold: the final "." never goes out.
    AddRow("dropped in mid-data", QStringList{"--drop-data"}, "problems-large", " Error: send aborted",
           "#  Winsock Error: 10054");
    // "hostile" is a marker for the test and picks the other server script; it is taken off before
    // the options are passed on. The stalled server and the large body keep the transfer from
    // ending before Cancel is pressed.
    AddRow("cancel during data", QStringList{"hostile", "--stall-data"}, "queue-large", " Send cancelled by user", "");
    AddRow("no recipients", QStringList{}, "problems-norcpt", " Error: send aborted", "#  PROBLEM: No recipients!");
}

void SendRoadSessionTest::sessionOutcomes()
{
    QFETCH(QStringList, options);
    QFETCH(QString, where);
    QFETCH(QString, log);
    QFETCH(QString, reason);
    // value(0) gives an empty string for an empty list, so the rows without options take the
    // normal server.
    const bool hostile = options.value(0) == "hostile";
    smtp_test::TSmtpServer server = hostile ? smtp_test::TSmtpServer(kHostile, options.mid(1))
                                            : smtp_test::TSmtpServer(options);
    QVERIFY(server.Port() > 0);
    UseServer(server);
    std::string text = kPlain;
    if (where == "problems-norcpt")
        text = "Word-Wrap: 0\r\nHost: 127.0.0.1\r\nFrom: me@home.org\r\nSubject: s\r\n\r\nx\r\n";
    // A small body could vanish into the socket buffers and let the client write its final "."
    // before the fault, which would turn the row into a case of possible delivery.
    if (where.endsWith("-large"))
        text += LargeBody(12); // more than the sockets and the client hold
    const std::string name = kQueuedName;
    Put(Key({"Mail Queue", name}), text);
    // These are exact matches, so the "-large" and "-norcpt" rows keep their own texts.
    if (where == "problems" || where == "sent") {
        // A long line arrives whole, in pieces of at most 997.
        TStringList lines = Stored(Key({"Mail Queue", name}));
        // A line of 3000 is sent as three pieces of 997 and a last one of 9; the check below
        // counts all 3000 letters again after taking out the line ends.
        lines.Add(std::string(3000, 'w'));
        QCOMPARE(core::WriteDbStrings(Key({"Mail Queue", name}), &lines, core::MainDbFile()), 0);
    }
    std::function<void(workspace::TSmtpForm*)> during;
    // Cancel is pressed once TransferCount shows that data is flowing. Earlier it would test a
    // cancel before the transfer, not one in the middle of it. The other rows leave the function
    // empty.
    if (where.startsWith("queue"))
        during = [](workspace::TSmtpForm* f) {
            auto* poll = new QTimer(f);
            QObject::connect(poll, &QTimer::timeout, f, [f, poll] {
                if (f->TransferCount > 0) {
                    poll->stop();
                    f->CancelBtn->click();
                }
            });
            poll->start(2);
        };
    const std::string transcript = RunSession(during, true);
    QVERIFY2(transcript.find("Session finished") != std::string::npos, transcript.c_str());
    const TStringList problems = Names(core::kDbProblemsQueue), queue = Names(core::kDbMailQueue);
    if (where == "sent") {
        QCOMPARE(problems.Count(), 0);
        QCOMPARE(queue.Count(), 0);
        QCOMPARE(server.Count(), 1);
        QCOMPARE(server.Envelope(1), (QStringList{"home.org", "me@home.org", "a@b.org", "c@d.org"}));
        const QByteArray body = server.Message(1);
        // The lines ".", ".." and ".x" test SMTP's dot rule: the client doubles a leading dot and
        // the server takes it off again. Without the doubling the lone "." would end the message
        // early.
        QVERIFY(body.startsWith(
            "From: Me <me@home.org>\r\nTo: a@b.org\r\nSubject: hello\r\n\r\nfirst\r\n.\r\n..\r\n.x\r\n"));
        QCOMPARE(QByteArray(body).replace("\r\n", "").count('w'), 3000);
        QCOMPARE(Names(Key({"Mailboxes", "sent"})).Count(), 1);
        QCOMPARE(gLastCaption, QString("Close"));
    } else if (where.startsWith("problems")) {
        QCOMPARE(problems.Count(), 1);
        QCOMPARE(queue.Count(), 0);
        QCOMPARE(server.Count(), 0);
        const TStringList failed = Stored(Key({"Problems Queue", name}));
        // A failed message gets a banner on top whose first line is 54 "#" characters, and its
        // Word-Wrap line is removed.
        QCOMPARE(failed[0], std::string(54, '#'));
        QVERIFY(failed.Text().find("Word-Wrap: ") == std::string::npos);
        // The failure text is cut to 800 characters, as the stored message can hold many
        // megabytes.
        QVERIFY2(failed.Text().find(reason.toStdString()) != std::string::npos, failed.Text().substr(0, 800).c_str());
        if (where != "problems-norcpt")
            QCOMPARE(gLastCaption, QString("Curses!"));
        // Socket wording only for a socket fault; a refusal is the server's reply.
        const bool socketFault = reason.contains("Winsock");
        // Both values are compared with socketFault, so a row fails when the socket wording is
        // missing and also when it turns up beside a plain refusal.
        QCOMPARE(failed.Text().find("Winsock Error") != std::string::npos, socketFault);
        QCOMPARE(transcript.find("Winsock Error") != std::string::npos, socketFault);
        // mid(3) takes off the banner's "#  ", because the transcript shows the same reason
        // without it.
        if (reason.contains("SMTP Error"))
            QVERIFY(transcript.find(reason.mid(3).toStdString()) != std::string::npos);
        QVERIFY(transcript.find("ERROR: 1 unsent message in PROBLEM Queue!") != std::string::npos);
        // In all these rows the final "." was never sent, so the message counts as unsent and
        // there must be no hint of a possible delivery.
        QVERIFY(transcript.find("may already have been delivered") == std::string::npos);
        QCOMPARE(Names(Key({"Mailboxes", "sent"})).Count(), 0);
    } else {
        QCOMPARE(problems.Count(), 0);
        // A cancel in the middle of the data is harmless, since the server has no complete
        // message: it stays in the mail queue to be sent again, with no entry among the problems.
        QCOMPARE(queue.Count(), 1);
        QVERIFY(transcript.find("Send cancelled by user!") != std::string::npos);
        QVERIFY(transcript.find("1 unsent message in Mail Queue!") != std::string::npos);
    }
    // One summary only.
    QCOMPARE(int(QString::fromStdString(transcript).count("Session finished")), 1);
    const TStringList logs = Names(core::kDbSmtpLog);
    QCOMPARE(logs.Count(), 1);
    QVERIFY2(logs[0].find(log.toStdString()) != std::string::npos, logs[0].c_str());
}

void SendRoadSessionTest::attachments()
{
    smtp_test::TSmtpServer server;
    QVERIFY(server.Port() > 0);
    UseServer(server);
    QTemporaryDir files;
    const QString first = files.filePath("Report.Txt"), second = files.filePath("Photo One.JPG");
    QByteArray a, b;
    // 7 and 13 are odd, so both patterns run through all 256 byte values, with zero, CR and LF
    // among them. A transfer that treats an attachment as text would change these bytes, even in
    // the one sent as text/plain.
    for (int i = 0; i < 1000; ++i)
        a += char(i * 7);
    for (int i = 0; i < 4099; ++i)
        b += char(i * 13 + 5);
    WriteAll(first.toStdString(), a.toStdString());
    WriteAll(second.toStdString(), b.toStdString());
    // The second path is quoted because its name has a space, and the comma parts the two files.
    // The paths keep their capitals, while the names in the mail are expected in lower case.
    Put(Key({"Mail Queue",
             "2026-03-14 09:00:00 ->\xA9S\xAD"
             "a\xAD"
             "s\xAD"
             "1"}),
        "Word-Wrap: 0\r\nHost: 127.0.0.1\r\nFrom: me@home.org\r\nTo: a@b.org\r\nAttachment: " + first.toStdString() +
            ", \"" + second.toStdString() + "\"\r\nSubject: files\r\n\r\nsee attached\r\n");
    const std::string transcript = RunSession();
    QVERIFY2(transcript.find("All mail sent") != std::string::npos, transcript.c_str());
    QCOMPARE(server.Count(), 1);
    // The parts as a mail reader takes them apart.
    QProcess py;
    // The script asks for a file name first, because the attached report is text/plain like the
    // body and would otherwise be taken for it. It saves the decoded parts in the same directory,
    // and they are compared with the arrays in memory.
    py.start(LW_PYTHON,
             {"-c",
              "import email,sys\n"
              "m=email.message_from_bytes(open(sys.argv[1],'rb').read())\n"
              "print(m.get_content_type())\n"
              "for p in m.walk():\n"
              "  if p.get_filename():\n"
              "    open(sys.argv[2]+'/'+p.get_filename(),'wb').write(p.get_payload(decode=True))\n"
              "    print(p.get_filename(), p.get_content_type())\n"
              "  elif p.get_content_type()=='text/plain': print('text', p.get_payload().strip())\n",
              server.Dir() + "/1.eml", files.path()});
    QVERIFY(py.waitForFinished(20000));
    QCOMPARE(
        QString::fromLatin1(py.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts),
        (QStringList{"multipart/mixed", "text see attached", "report.txt text/plain", "photo one.jpg image/jpeg"}));
    QCOMPARE(QByteArray::fromStdString(ReadAll(files.filePath("report.txt").toStdString())), a);
    QCOMPARE(QByteArray::fromStdString(ReadAll(files.filePath("photo one.jpg").toStdString())), b);
    QVERIFY(!server.Message(1).contains("Attachment:"));
}

void SendRoadSessionTest::afterTheFinalDot_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("cancel");
    // 0 leaves the client's own waiting time in force; the last row shortens it to 1500 ms so that
    // the test need not sit through it.
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("log");
    AddRow("cancel while the reply is awaited", QStringList{"--after-dot", "stall"}, true, 0,
           "Send cancelled by user after the final", " Send cancelled by user");
    AddRow("dropped after the dot", QStringList{"--after-dot", "drop"}, false, 0, "Winsock Error: 10054",
           " Error: send aborted");
    AddRow("no reply after the dot", QStringList{"--after-dot", "stall"}, false, 1500, "Winsock Error: 10060",
           " Error: send aborted");
}

// RFC 5321 §6.1: once the final "." is out, the message is never put back
// to be sent again on its own; without the reply it waits in "Problems
// Queue" marked as possibly delivered.
void SendRoadSessionTest::afterTheFinalDot()
{
    QFETCH(QStringList, options);
    QFETCH(bool, cancel);
    QFETCH(int, timeoutMs);
    QFETCH(QString, reason);
    QFETCH(QString, log);
    // The limit has to be in the environment before the session starts. It is removed right after
    // the session, ahead of the checks that could leave the function.
    if (timeoutMs > 0)
        setenv("LW_SMTP_REPLY_TIMEOUT_MS", std::to_string(timeoutMs).c_str(), 1);
    smtp_test::TSmtpServer server(kHostile, options);
    QVERIFY(server.Port() > 0);
    UseServer(server);
    const std::string name = kQueuedName;
    Put(Key({"Mail Queue", name}), kPlain);
    std::function<void(workspace::TSmtpForm*)> during;
    if (cancel)
        during = [&server](workspace::TSmtpForm* f) {
            auto* poll = new QTimer(f);
            QObject::connect(poll, &QTimer::timeout, f, [f, poll, &server] {
                // The server counts the message when the final "." has arrived, though its reply
                // is held back. Cancel therefore falls between the two, where nobody can tell
                // whether the mail was accepted.
                if (server.Count() == 1) {
                    poll->stop();
                    f->CancelBtn->click();
                }
            });
            poll->start(2);
        };
    const std::string transcript = RunSession(during, true);
    unsetenv("LW_SMTP_REPLY_TIMEOUT_MS");
    QVERIFY2(transcript.find("Session finished") != std::string::npos, transcript.c_str());
    QCOMPARE(server.Count(), 1);
    // Unlike a cancel in the middle of the data, which leaves the message in the mail queue, a
    // cancel at this point must not: the next session would send it twice.
    QCOMPARE(Names(core::kDbMailQueue).Count(), 0);
    QCOMPARE(Names(core::kDbProblemsQueue).Count(), 1);
    const TStringList entry = Stored(Key({"Problems Queue", name}));
    const std::string banner = BannerText(entry);
    QVERIFY2(banner.find("the message may already have been delivered") != std::string::npos, banner.c_str());
    QVERIFY2(banner.find(reason.toStdString()) != std::string::npos, banner.c_str());
    QVERIFY(entry.Text().find("Subject: hello\r\n\r\nfirst\r\n") != std::string::npos);
    QVERIFY(transcript.find("the message may already have been delivered") != std::string::npos);
    QVERIFY2(transcript.find("ERROR: 1 message in PROBLEM Queue may already have been delivered!") != std::string::npos,
             transcript.c_str());
    // A possible delivery has its own summary line and is not counted among the unsent messages.
    QVERIFY(transcript.find("unsent message") == std::string::npos);
    QCOMPARE(Names(Key({"Mailboxes", "sent"})).Count(), 0);
    QVERIFY(Names(core::kDbSmtpLog)[0].find(log.toStdString()) != std::string::npos);
    // The next session does not deliver it a second time.
    const std::string next = RunSession();
    QVERIFY(next.find("ERROR: 1 message in PROBLEM Queue may already have been delivered!") != std::string::npos);
    QCOMPARE(server.Count(), 1);
    QCOMPARE(Names(core::kDbProblemsQueue).Count(), 1);
}

// A reply in the middle of the data ends the transfer at once and is the
// reason shown, in the server's words.
void SendRoadSessionTest::replyInMidData()
{
    const int megabytes = 8;
    // The server answers after 65536 bytes of a body of 8 megabytes, so the client still has
    // nearly all of it to send when the reply comes.
    smtp_test::TSmtpServer server(kHostile,
                                  {"--mid-data-reply", "552 5.3.4 Message too big", "--mid-data-after", "65536"});
    QVERIFY(server.Port() > 0);
    UseServer(server);
    const std::string name = kQueuedName;
    Put(Key({"Mail Queue", name}), kPlain + LargeBody(megabytes));
    const std::string transcript = RunSession({}, true);
    QVERIFY2(transcript.find("Session finished") != std::string::npos, transcript.c_str());
    QCOMPARE(server.Count(), 0);
    QCOMPARE(Names(core::kDbProblemsQueue).Count(), 1);
    const std::string banner = BannerText(Stored(Key({"Problems Queue", name})));
    QVERIFY2(banner.find("SMTP Error: 552 5.3.4 Message too big") != std::string::npos, banner.c_str());
    // The server's reply must win over any socket fault that follows when the transfer is broken
    // off. As the final "." never went out, the message is plainly unsent.
    QVERIFY(banner.find("Winsock") == std::string::npos);
    QVERIFY(banner.find("may already") == std::string::npos);
    QVERIFY(transcript.find("SMTP Error: 552 5.3.4 Message too big") != std::string::npos);
    QVERIFY2(transcript.find("Winsock") == std::string::npos, transcript.c_str());
    QVERIFY(transcript.find("ERROR: 1 unsent message in PROBLEM Queue!") != std::string::npos);
    // What reached the server after its reply: far less than the rest of the body.
    QTRY_VERIFY_WITH_TIMEOUT(server.Has("after-reply.txt"), 20000);
    const qint64 after = server.File("after-reply.txt").trimmed().toLongLong();
    // The limit is half the body, 4194304 bytes. It leaves room for what was already in the
    // buffers, but fails if the client goes on sending after the reply.
    QVERIFY2(after < qint64(megabytes) * 1024 * 1024 / 2, qPrintable(QString::number(after)));
}

void SendRoadSessionTest::writesThatFail_data()
{
    QTest::addColumn<QString>("what");
    AddRow("Fcc into a name that is no mailbox", "fcc");
    AddRow("banner into a locked database", "banner");
}

// A write that fails is said in a box naming what was not written, and
// nothing is deleted on its strength.
void SendRoadSessionTest::writesThatFail()
{
    QFETCH(QString, what);
    const bool fcc = what == "fcc";
    // In the "banner" case the server refuses one recipient but holds at RCPT until Release(),
    // which gives the test time to lock the database before the refusal is known.
    smtp_test::TSmtpServer server = fcc
        ? smtp_test::TSmtpServer(QStringList{})
        : smtp_test::TSmtpServer(kHostile, {"--refuse-rcpt", "c@d.org", "--hold", "rcpt"});
    QVERIFY(server.Port() > 0);
    UseServer(server);
    const std::string name = kQueuedName;
    std::string text = kPlain;
    if (fcc) {
        // An entry, not a folder, under the mailboxes' name.
        Put(Key({"Mailboxes", "notabox"}), "plain entry");
        // The 9 is the length of "Fcc: sent".
        text.replace(text.find("Fcc: sent"), 9, "Fcc: notabox");
    }
    Put(Key({"Mail Queue", name}), text);
    // The poll takes the lock, while the box handler and the test's end let it go. They share one
    // holder, which lives as long as any of them still refers to it.
    auto lock = std::make_shared<std::unique_ptr<platform::TLockedFile>>();
    // The lock is dropped when the "Send Problem" box appears, that is, after the failed write has
    // been reported, so the rest of the session can use the database again.
    ws->boxes.AnswerWith([lock](const platform::BoxRequest& box) {
        if (box.caption == "Send Problem")
            lock->reset();
        return platform::IDOK;
    });
    std::function<void(workspace::TSmtpForm*)> during;
    if (!fcc)
        during = [&server, lock](workspace::TSmtpForm* f) {
            auto* poll = new QTimer(f);
            QObject::connect(poll, &QTimer::timeout, f, [poll, &server, lock] {
                // The order matters: the database is locked first and then the server is released.
                // The other way round, the client could write its banner before the lock is in
                // place.
                if (server.Has("held")) {
                    poll->stop();
                    *lock = std::make_unique<platform::TLockedFile>(core::MainDbFile(),
                                                                    platform::TLockedFile::Mode::OpenReadWrite);
                    server.Release();
                }
            });
            poll->start(2);
        };
    const std::string transcript = RunSession(during, true);
    // If the box never came the lock is still held, and it would get in the way of the reads
    // below. After a normal run this does nothing.
    lock->reset();
    QVERIFY2(transcript.find("Session finished") != std::string::npos, transcript.c_str());
    QCOMPARE(Names(core::kDbMailQueue).Count(), 0);
    QCOMPARE(Names(core::kDbProblemsQueue).Count(), 1);
    const TStringList entry = Stored(Key({"Problems Queue", name}));
    if (fcc) {
        QCOMPARE(server.Count(), 1);
        QVERIFY(ws->boxes.SawText("The sent message could not be filed in the mailbox \"notabox\""));
        // The entry that only looks like a mailbox must come through unchanged, with no message
        // written over it.
        QCOMPARE(Stored(Key({"Mailboxes", "notabox"})).Text(), std::string("plain entry\r\n"));
        QVERIFY(BannerText(entry).find("Delivered, but not filed") != std::string::npos);
        QVERIFY(entry.Text().find("Subject: hello\r\n\r\nfirst\r\n") != std::string::npos);
        // A delivered message that could not be filed is counted apart from the unsent ones, so
        // that nobody sends it again by mistake.
        QVERIFY(transcript.find("ERROR: 1 delivered message in PROBLEM Queue could not be filed!") !=
                std::string::npos);
        QVERIFY(transcript.find("unsent message") == std::string::npos);
    } else {
        QCOMPARE(server.Count(), 0);
        QVERIFY(ws->boxes.SawText("The error note of the message in the PROBLEM Queue could not be written"));
        // The banner could not be written, so the box is where the user learns the server's
        // reason.
        QVERIFY(ws->boxes.SawText("SMTP Error: 550 No such user here"));
        // The in-flight copy stands as it was queued.
        QCOMPARE(entry.Text(), TStringList(text).Text());
    }
}

QTEST_MAIN(SendRoadSessionTest)
#include "sendroad_session_test.moc"
