// The update signature check against signatures made by gpg with key pairs
// generated for the run.
#include "workspace/setup/UpdateVerify.h"

#include "update_fixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using update_test::Gpg;

// Writes bytes as the whole content of path, replacing what was there. A failed open marks the
// running test function as failed and returns from this helper only.
void Write(const QString& path, const QByteArray& bytes)
{
    // The destructor closes and flushes the file on return, so a gpg run started next reads all
    // the bytes.
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

} // namespace

// initTestCase runs once and fills the directory with keys, signatures and manifests; the tests
// then only read them. Qt Test pairs each slot with the one named the same plus _data, and the
// rows name files relative to root.
class UpdateVerifyTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void verdict_data();
    void verdict();
    void manifest_data();
    void manifest();
    void versions_data();
    void versions();

private:
    // Owns the directory, which is removed with everything in it when the test object goes.
    std::unique_ptr<QTemporaryDir> root;
    // Paths of the GnuPG home directories, one per key pair. They are not keys or key names.
    QString publisher, stranger, expired, revoked;
};

// Builds every input once, since key generation is slow. The order matters in places: a key must
// sign before it is revoked, and it must be exported after that. If a QVERIFY here fails, Qt Test
// skips the tests.
void UpdateVerifyTest::initTestCase()
{
    // QTemporaryDir creates only the last directory of its template, so the parent has to exist
    // first.
    QDir().mkpath(qEnvironmentVariable("LW_TEST_TMP"));
    root = std::make_unique<QTemporaryDir>(qEnvironmentVariable("LW_TEST_TMP") + "/verify-XXXXXX");
    publisher = root->filePath("pub");
    stranger = root->filePath("other");
    // Both homes get the same user ID. The two signers differ in their key alone, so a check that
    // went by the name would accept the stranger and fail the test.
    for (const QString& home : {publisher, stranger}) {
        QVERIFY(QDir().mkpath(home));
        // gpg warns about a home that group or others can enter, so the mode is 0700.
        QFile::setPermissions(home, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(Gpg(home, {"--quick-gen-key", "Release <release@example.invalid>", "ed25519", "sign", "never"}));
    }
    // The key file that most rows check against. It holds the publisher's public key and not the
    // stranger's.
    QVERIFY(Gpg(publisher, {"--armor", "--output", root->filePath("LWupdate.asc"), "--export"}));
    Write(root->filePath("LW1.run"), QByteArray(5000, 'u'));
    QVERIFY(Gpg(publisher, {"--output", root->filePath("good.sig"), "--detach-sign", root->filePath("LW1.run")}));
    // The same key and file as good.sig, but as ASCII armor, so that both encodings of a signature
    // are covered.
    QVERIFY(Gpg(publisher,
                {"--armor", "--output", root->filePath("armored.sig"), "--detach-sign", root->filePath("LW1.run")}));
    // A valid signature over the same bytes; only the signer is wrong.
    QVERIFY(Gpg(stranger, {"--output", root->filePath("other.sig"), "--detach-sign", root->filePath("LW1.run")}));
    // A key that expired in 2020, whose signature was made while it was valid.
    expired = root->filePath("expired");
    QVERIFY(QDir().mkpath(expired));
    QFile::setPermissions(expired, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(Gpg(expired,
                {"--faked-system-time", "20200101T000000", "--quick-gen-key", "Old <old@example.invalid>", "ed25519",
                 "sign", "1d"}));
    // The key is valid for one day from 2020-01-01 00:00:00. The signature is dated 00:01:00 that
    // day, a minute into that day, and the real clock is long past its end.
    QVERIFY(Gpg(expired,
                {"--faked-system-time", "20200101T000100", "--output", root->filePath("expired.sig"), "--detach-sign",
                 root->filePath("LW1.run")}));
    QVERIFY(Gpg(expired, {"--armor", "--output", root->filePath("expired.asc"), "--export"}));
    // A key revoked after it signed.
    revoked = root->filePath("revoked");
    QVERIFY(QDir().mkpath(revoked));
    QFile::setPermissions(revoked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(Gpg(revoked, {"--quick-gen-key", "Gone <gone@example.invalid>", "ed25519", "sign", "never"}));
    // Both the detached signature and the manifest are made before the revocation is imported,
    // because gpg does not sign with a revoked key.
    QVERIFY(Gpg(revoked, {"--output", root->filePath("revoked.sig"), "--detach-sign", root->filePath("LW1.run")}));
    QVERIFY(update_test::SignManifest(revoked, root->filePath("LW1.run"), root->filePath("revoked.manifest"), "LW1.run",
                                      "setup", "1.0"));
    // gpg writes a revocation certificate into this folder whenever it generates a key. This home
    // holds one key, so one file is expected, and the count is checked before certs[0] is used.
    const QStringList certs = QDir(revoked + "/openpgp-revocs.d").entryList({"*.rev"});
    QCOMPARE(certs.size(), 1);
    {
        QFile cert(revoked + "/openpgp-revocs.d/" + certs[0]);
        QVERIFY(cert.open(QIODevice::ReadOnly));
        // gpg puts a colon before the BEGIN line so that the certificate cannot be imported by
        // accident. Taking it out makes the file importable.
        Write(root->filePath("gone.rev"), cert.readAll().replace(":-----BEGIN", "-----BEGIN"));
    }
    QVERIFY(Gpg(revoked, {"--import", root->filePath("gone.rev")}));
    // Exported after the import, so that the key file carries the revocation. An earlier export
    // would show a good key.
    QVERIFY(Gpg(revoked, {"--armor", "--output", root->filePath("revoked.asc"), "--export"}));

    // Manifests: clear-signed texts naming LW1.run.
    QVERIFY(update_test::SignManifest(publisher, root->filePath("LW1.run"), root->filePath("good.manifest"), "LW1.run",
                                      "setup", "1.0"));
    QVERIFY(update_test::SignManifest(stranger, root->filePath("LW1.run"), root->filePath("other.manifest"), "LW1.run",
                                      "setup", "1.0"));
    // The fields in the right form, but with no signature around them.
    Write(root->filePath("plain.manifest"), "Name: LW1.run\nKind: setup\nVersion: 1.0\nSHA256: 00\n");
    {
        QFile good(root->filePath("good.manifest"));
        QVERIFY(good.open(QIODevice::ReadOnly));
        // Edits the signed text and leaves the signature block as it was, so the signature still
        // belongs to "Version: 1.0".
        Write(root->filePath("changed.manifest"), good.readAll().replace("Version: 1.0", "Version: 9.0"));
    }
    // This text and the next are signed by the publisher, so a refusal has to come from reading
    // the fields and not from the signature.
    Write(root->filePath("nokind.txt"), "Name: LW1.run\nVersion: 1.0\nSHA256: 00\n");
    QVERIFY(
        Gpg(publisher, {"--output", root->filePath("nokind.manifest"), "--clearsign", root->filePath("nokind.txt")}));
    Write(root->filePath("twice.txt"), "Name: LW1.run\nName: LW2.run\nKind: setup\nVersion: 1.0\nSHA256: 00\n");
    QVERIFY(Gpg(publisher, {"--output", root->filePath("twice.manifest"), "--clearsign", root->filePath("twice.txt")}));

    // The same length as LW1.run with one byte in the middle changed, so a comparison of sizes
    // would not notice it.
    QByteArray changed(5000, 'u');
    changed[2500] = 'v';
    Write(root->filePath("changed.run"), changed);
    // An existing file of zero bytes, a different case from missing.sig, which is never written.
    Write(root->filePath("empty.sig"), {});
    Write(root->filePath("junk.sig"), "not a signature");
}

// Each row gives the file, its signature, the key file and the expected verdict. missing.sig and
// missing.asc are names that initTestCase does not create.
void UpdateVerifyTest::verdict_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("sig");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<bool>("good");
    QTest::newRow("signed") << "LW1.run"
                            << "good.sig"
                            << "LWupdate.asc" << true;
    QTest::newRow("armored-signature") << "LW1.run"
                                       << "armored.sig"
                                       << "LWupdate.asc" << true;
    QTest::newRow("changed-byte") << "changed.run"
                                  << "good.sig"
                                  << "LWupdate.asc" << false;
    QTest::newRow("another-key") << "LW1.run"
                                 << "other.sig"
                                 << "LWupdate.asc" << false;
    QTest::newRow("no-signature-file") << "LW1.run"
                                       << "missing.sig"
                                       << "LWupdate.asc" << false;
    QTest::newRow("empty-signature") << "LW1.run"
                                     << "empty.sig"
                                     << "LWupdate.asc" << false;
    QTest::newRow("junk-signature") << "LW1.run"
                                    << "junk.sig"
                                    << "LWupdate.asc" << false;
    QTest::newRow("no-key-file") << "LW1.run"
                                 << "good.sig"
                                 << "missing.asc" << false;
    // expired.asc holds the very key that signed, and the file is unchanged, so the expiry is the
    // only ground for refusal. The revoked row works the same way.
    QTest::newRow("key-expired-since") << "LW1.run"
                                       << "expired.sig"
                                       << "expired.asc" << false;
    QTest::newRow("key-revoked-since") << "LW1.run"
                                       << "revoked.sig"
                                       << "revoked.asc" << false;
}

void UpdateVerifyTest::verdict()
{
    QFETCH(QString, file);
    QFETCH(QString, sig);
    QFETCH(QString, keys);
    QFETCH(bool, good);
    std::string why;
    const bool ok = workspace::VerifyDetachedSignature(
        root->filePath(file).toStdString(), root->filePath(sig).toStdString(), root->filePath(keys).toStdString(), why);
    QVERIFY2(ok == good, why.c_str());
    // The reason and the verdict have to agree: a good signature leaves why empty, and a refusal
    // must fill it.
    QCOMPARE(why.empty(), good);
}

// The why column is the start of the expected reason. manifest() skips that comparison when it is
// empty.
void UpdateVerifyTest::manifest_data()
{
    QTest::addColumn<QString>("manifest");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("why"); // empty: good
    QTest::newRow("signed") << "good.manifest"
                            << "LWupdate.asc"
                            << "";
    QTest::newRow("another-key") << "other.manifest"
                                 << "LWupdate.asc"
                                 << "A signature is not good.";
    // Refused although why is empty: the row asks for a refusal with some reason, whatever its
    // words.
    QTest::newRow("key-revoked-since") << "revoked.manifest"
                                       << "revoked.asc"
                                       << "";
    QTest::newRow("not-signed") << "plain.manifest"
                                << "LWupdate.asc"
                                << "";
    QTest::newRow("changed-text") << "changed.manifest"
                                  << "LWupdate.asc"
                                  << "A signature is not good.";
    QTest::newRow("missing") << "none.manifest"
                             << "LWupdate.asc"
                             << "The signed manifest is missing";
    QTest::newRow("no-kind") << "nokind.manifest"
                             << "LWupdate.asc"
                             << "The manifest does not give Kind.";
    QTest::newRow("name-twice") << "twice.manifest"
                                << "LWupdate.asc"
                                << "The manifest names Name twice.";
}

// The one accepted row is picked by its file name, and every other row must be refused with a
// reason.
void UpdateVerifyTest::manifest()
{
    QFETCH(QString, manifest);
    QFETCH(QString, keys);
    QFETCH(QString, why);
    workspace::TUpdateManifest m;
    std::string reason;
    const bool ok = workspace::ReadSignedManifest(root->filePath(manifest).toStdString(),
                                                  root->filePath(keys).toStdString(), m, reason);
    if (manifest == "good.manifest") {
        QVERIFY2(ok, reason.c_str());
        QCOMPARE(m.name, std::string("LW1.run"));
        QCOMPARE(m.kind, std::string("setup"));
        QCOMPARE(m.version, std::string("1.0"));
        // The path and the name are separate arguments, so each can be wrong alone: first changed
        // bytes under the right name, then the right bytes under the name LW1.zip.
        QVERIFY(workspace::FileMatchesManifest(root->filePath("LW1.run").toStdString(), "LW1.run", m, reason));
        QVERIFY(!workspace::FileMatchesManifest(root->filePath("changed.run").toStdString(), "LW1.run", m, reason));
        QCOMPARE(reason, std::string("The file's SHA-256 is not the one the manifest gives."));
        QVERIFY(!workspace::FileMatchesManifest(root->filePath("LW1.run").toStdString(), "LW1.zip", m, reason));
        return;
    }
    QVERIFY(!ok);
    QVERIFY(!reason.empty());
    if (!why.isEmpty())
        QVERIFY2(QString::fromStdString(reason).startsWith(why), reason.c_str());
}

// order is the sign of comparing a with b: -1 when a is older, 0 when they are equal, 1 when a is
// newer.
void UpdateVerifyTest::versions_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("order");
    QTest::newRow("same") << ".9b2"
                          << ".9b2" << 0;
    QTest::newRow("beta-before-next-beta") << ".9b2"
                                           << ".9b3" << -1;
    QTest::newRow("alpha-before-beta") << ".9a7"
                                       << ".9b2" << -1;
    QTest::newRow("beta-before-release") << ".9b2"
                                         << ".9" << -1;
    QTest::newRow("release-after-zero-point") << "1.0"
                                              << ".9b2" << 1;
    // As text "1.10" would sort before "1.9", because '1' is less than '9'; as numbers 10 is
    // greater than 9.
    QTest::newRow("numbers-not-text") << "1.10"
                                      << "1.9" << 1;
    QTest::newRow("missing-field-is-zero") << "1"
                                           << "1.0" << 0;
    // Far above the largest unsigned 64-bit value, 18446744073709551615, so a plain conversion to
    // an integer would overflow.
    QTest::newRow("long-number") << "99999999999999999999999"
                                 << "1" << 1;
}

void UpdateVerifyTest::versions()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, order);
    const int c = workspace::CompareVersions(a.toStdString(), b.toStdString());
    // Only the sign counts, so CompareVersions may return any negative or positive number.
    QCOMPARE(c < 0 ? -1 : c > 0 ? 1 : 0, order);
    // Swapping the arguments must flip the sign, so each row also tests the opposite order; for
    // equal versions both sides are 0.
    const int back = workspace::CompareVersions(b.toStdString(), a.toStdString());
    QCOMPARE(back < 0 ? -1 : back > 0 ? 1 : 0, -order);
}

// Runs without a GUI application object, so this test needs no display.
QTEST_GUILESS_MAIN(UpdateVerifyTest)
#include "updateverify_test.moc"
