// The widget helpers: centring, plain-text paste, the progress adapter.
#include "core/GuiUtil.h"

#include "platform/MessageBox.h"

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTest>
#include <QWidget>

// Checks three helpers on real widgets: placing a form over its owner, pasting the clipboard as
// plain text, and showing a console run on a progress bar. Each test sets up the widget, calls one
// helper and reads the widget back. The paste tests set the clipboard first, as that is where the
// helper takes its text from.
class RunnerGuiTest : public QObject {
    Q_OBJECT

private slots:
    void centerOver_data()
    {
        QTest::addColumn<QRect>("owner");
        QTest::addColumn<QSize>("form");
        QTest::addColumn<QPoint>("pos");
        QTest::newRow("centred") << QRect(100, 100, 400, 300) << QSize(200, 100) << QPoint(200, 200);
        QTest::newRow("odd-halves-truncate") << QRect(0, 0, 401, 301) << QSize(200, 100) << QPoint(100, 100);
        // A form larger than its owner: negative halves round toward zero.
        QTest::newRow("larger-than-owner") << QRect(300, 300, 100, 100) << QSize(301, 201) << QPoint(200, 250);
        // Never off the screen's available area.
        QTest::newRow("kept-on-the-screen") << QRect(50, 50, 100, 100) << QSize(301, 201) << QPoint(0, 0);
    }

    void centerOver()
    {
        QFETCH(QRect, owner);
        QFETCH(QSize, form);
        QFETCH(QPoint, pos);
        QWidget o;
        o.setGeometry(owner);
        QWidget f;
        f.resize(form);
        core::CenterOver(&f, &o);
        QCOMPARE(f.frameGeometry().topLeft(), pos);
    }

    void pastePlainTextReplacesSelection()
    {
        QPlainTextEdit edit;
        edit.setPlainText("hello world");
        QTextCursor c = edit.textCursor();
        // Selects "world", characters 6 to 11, so the paste must replace it and leave the cursor
        // behind the new text.
        c.setPosition(6);
        c.setPosition(11, QTextCursor::KeepAnchor);
        edit.setTextCursor(c);
        QApplication::clipboard()->setText(QString::fromUtf8("th\u00e9re \u20ac"));
        QVERIFY(core::PastePlainText(&edit));
        QCOMPARE(edit.toPlainText(), QString::fromUtf8("hello th\u00e9re \u20ac"));
        QCOMPARE(edit.textCursor().position(), edit.toPlainText().size());
    }

    void pasteRefusesUnstorableText()
    {
        platform::BoxResponder boxes;
        QPlainTextEdit edit;
        edit.setPlainText("kept");
        // This character has no 8-bit form, so the paste is refused whole, and the box names its
        // code point.
        QApplication::clipboard()->setText(QString::fromUtf8("\u4e2d"));
        QVERIFY(!core::PastePlainText(&edit));
        QCOMPARE(edit.toPlainText(), QString("kept"));
        QCOMPARE(boxes.Count(), 1);
        QVERIFY(boxes.SawText("U+4E2D"));
    }

    void progressAdapterWraps()
    {
        QProgressBar bar;
        bar.setRange(0, 100);
        bar.setValue(100);
        core::TProgressBarAdapter adapter(&bar);
        QCOMPARE(adapter.Position(), 100);
        bool cancel = false;
        // Two passes at least: 100 -> 20 -> 21.
        core::RunConsoleProgram({"/bin/sh", "-c", "sleep 0.25"}, nullptr, core::kSwHide, &adapter, &cancel);
        // The upper bound leaves room for extra passes on a slow machine.
        QVERIFY(bar.value() >= 21 && bar.value() <= 30);
    }
};

QTEST_MAIN(RunnerGuiTest)
#include "runner_gui_test.moc"
