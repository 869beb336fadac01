// The update signature check against signatures made by gpg with key pairs
// generated for the run.
#include "workspace/UpdateVerify.h"

#include "update_fixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using update_test::Gpg;

// A failed QVERIFY here leaves this helper but not its caller, which goes on with the test already
// marked as failed. The bytes are on disk once the function returns, because f closes then, so gpg
// can read them straight away.
void Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

} // namespace

// Keys, files and signatures are made once in initTestCase() and shared by all rows, which just
// read them.
class UpdateVerifyTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void verdict_data();
    void verdict();

private:
    std::unique_ptr<QTemporaryDir> root;
    QString publisher, stranger;
};

void UpdateVerifyTest::initTestCase()
{
    // QTemporaryDir creates the last folder of its path and not the parents, so the parent is made
    // first.
    QDir().mkpath(qEnvironmentVariable("LW_TEST_TMP"));
    root = std::make_unique<QTemporaryDir>(qEnvironmentVariable("LW_TEST_TMP") + "/verify-XXXXXX");
    publisher = root->filePath("pub");
    stranger = root->filePath("other");
    for (const QString& home : {publisher, stranger}) {
        QVERIFY(QDir().mkpath(home));
        // gpg complains about a home that others can access, so the folder is closed to them
        // before the first key is made.
        QFile::setPermissions(home, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(Gpg(home, {"--quick-gen-key", "Release <release@example.invalid>", "ed25519", "sign", "never"}));
    }
    // Exports the publisher's public key alone. The stranger's signature is valid in itself but
    // has no matching key in this file.
    QVERIFY(Gpg(publisher, {"--armor", "--output", root->filePath("LWupdate.asc"), "--export"}));
    Write(root->filePath("LW1.run"), QByteArray(5000, 'u'));
    QVERIFY(Gpg(publisher, {"--output", root->filePath("good.sig"), "--detach-sign", root->filePath("LW1.run")}));
    QVERIFY(Gpg(publisher, {"--armor", "--output", root->filePath("armored.sig"), "--detach-sign",
                            root->filePath("LW1.run")}));
    QVERIFY(Gpg(stranger, {"--output", root->filePath("other.sig"), "--detach-sign", root->filePath("LW1.run")}));
    // Same length as LW1.run with one byte changed in the middle, so neither the size nor the two
    // ends give it away.
    QByteArray changed(5000, 'u');
    changed[2500] = 'v';
    Write(root->filePath("changed.run"), changed);
    Write(root->filePath("empty.sig"), {});
    Write(root->filePath("junk.sig"), "not a signature");
}

// Each failing row swaps one of the three inputs of the "signed" row, so the refusal can be put
// down to that input.
void UpdateVerifyTest::verdict_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("sig");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<bool>("good");
    QTest::newRow("signed") << "LW1.run" << "good.sig" << "LWupdate.asc" << true;
    QTest::newRow("armored-signature") << "LW1.run" << "armored.sig" << "LWupdate.asc" << true;
    QTest::newRow("changed-byte") << "changed.run" << "good.sig" << "LWupdate.asc" << false;
    QTest::newRow("another-key") << "LW1.run" << "other.sig" << "LWupdate.asc" << false;
    QTest::newRow("no-signature-file") << "LW1.run" << "missing.sig" << "LWupdate.asc" << false;
    QTest::newRow("empty-signature") << "LW1.run" << "empty.sig" << "LWupdate.asc" << false;
    QTest::newRow("junk-signature") << "LW1.run" << "junk.sig" << "LWupdate.asc" << false;
    QTest::newRow("no-key-file") << "LW1.run" << "good.sig" << "missing.asc" << false;
}

void UpdateVerifyTest::verdict()
{
    QFETCH(QString, file);
    QFETCH(QString, sig);
    QFETCH(QString, keys);
    QFETCH(bool, good);
    std::string why;
    const bool ok = workspace::VerifyDetachedSignature(root->filePath(file).toStdString(),
                                                       root->filePath(sig).toStdString(),
                                                       root->filePath(keys).toStdString(), why);
    QVERIFY2(ok == good, why.c_str());
    // The reason must be empty on success and filled on every refusal, including missing files, so
    // that a caller has something to show.
    QCOMPARE(why.empty(), good);
}

// No widgets are used, so the test runs without a display.
QTEST_GUILESS_MAIN(UpdateVerifyTest)
#include "updateverify_test.moc"
