// The frame the setup wizards share: a bold heading over a stack of pages.
#pragma once

#include <QFont>
#include <QLabel>
#include <QStackedWidget>
#include <QString>
#include <QVBoxLayout>

namespace workspace {

// A heading in bold, four points larger than the dialog's text.
inline QLabel* AddWizardHeading(QVBoxLayout* layout, const QString& text, QWidget* owner)
{
    auto* heading = new QLabel(text, owner);
    QFont font = heading->font();
    font.setBold(true);
    font.setPointSize(font.pointSize() + 4);
    heading->setFont(font);
    layout->addWidget(heading);
    return heading;
}

// The wizard's pages, taking the room the heading leaves.
inline QStackedWidget* AddWizardPages(QVBoxLayout* layout, QWidget* owner)
{
    auto* pages = new QStackedWidget(owner);
    pages->setObjectName("Notebook1");
    layout->addWidget(pages, 1);
    return pages;
}

} // namespace workspace
