// The notices' place above a project window's views, on its own: of one
// height whatever its notices say; each notice in whole lines, never a
// part of one, with a scroll bar for what does not fit and its close button
// in sight; the notice of the first rank (the drives' own) given its lines
// first; and what a notice's new text changed shown without scrolling.
#include "shell/gui/NoticeArea.h"

#include "tests/support/QtTestApp.h"

#include <QAbstractSlider>
#include <QApplication>
#include <QPointer>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace vo {
namespace {

// A paragraph of N sentences.
QString Sentences(int N, const QString& Word = QStringLiteral("drive")) {
    QString s;
    for (int i = 0; i < N; ++i)
        s += QStringLiteral("The %1 said something that takes a sentence of its own, number %2. ").arg(Word).arg(i + 1);
    return s.trimmed();
}

// Whether the line of character Position of T is in sight.
bool InSight(const TNoticeText& T, int Position) {
    const int line = T.LineOf(Position);
    return line >= T.FirstLineShown() && line < T.FirstLineShown() + T.LinesShown();
}

class NoticeAreaTest : public ::testing::Test {
protected:
    void SetUp() override {
        Window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(Window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        Place = new TNoticeArea(Window.get());
        layout->addWidget(Place);
        Below = new QWidget(Window.get());
        layout->addWidget(Below, 1);
        Lost = Place->AddNotice(QStringLiteral("Lost"), 1, false);
        Drive = Place->AddNotice(QStringLiteral("Drive"), 0, true);
        Message = Place->AddNotice(QStringLiteral("Message"), 2, true);
        Window->resize(700, 500);
        Window->show();
        Settle();
    }
    static void Settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
        }
    }
    // What holds of every notice shown, and of the place.
    void ExpectWhole(const char* What) {
        SCOPED_TRACE(What);
        EXPECT_EQ(Place->height(), Place->PlaceHeight());
        EXPECT_EQ(Below->y(), Place->height()) << "the view below stays where it is";
        int bottom = 0;
        for (const TNoticeArea::TNotice* n : {&Lost, &Drive, &Message}) {
            if (n->Row->isHidden())
                continue;
            TNoticeText& t = *n->Text;
            SCOPED_TRACE(t.objectName().toStdString());
            const int line = t.LineHeight();
            EXPECT_GE(n->Row->y(), bottom) << "no notice over another";
            bottom = n->Row->y() + n->Row->height();
            EXPECT_LE(bottom, Place->height());
            EXPECT_GE(t.LinesShown(), 1);
            EXPECT_EQ(t.height(), t.LinesShown() * line);
            EXPECT_EQ(t.viewport()->height() % line, 0);
            EXPECT_EQ(t.FirstLineOffset(), 0) << "a line cut at the top";
            EXPECT_EQ(t.verticalScrollBar()->value() % line, 0);
            if (t.LinesNeeded() > t.LinesShown()) {
                EXPECT_TRUE(t.verticalScrollBar()->isVisible()) << t.LinesNeeded() << " lines in " << t.LinesShown();
            } else {
                EXPECT_EQ(t.verticalScrollBar()->value(), 0);
            }
            if (n->CloseBtn) {
                EXPECT_TRUE(n->CloseBtn->isVisible());
                const QRect b(n->CloseBtn->mapTo(Place, QPoint(0, 0)), n->CloseBtn->size());
                EXPECT_TRUE(Place->rect().contains(b));
                EXPECT_FALSE(b.intersects(QRect(t.mapTo(Place, QPoint(0, 0)), t.size()))) << "beside the text";
            }
        }
    }

    std::unique_ptr<QWidget> Window;
    TNoticeArea* Place = nullptr;
    QWidget* Below = nullptr;
    TNoticeArea::TNotice Lost, Drive, Message;
};

TEST_F(NoticeAreaTest, NoticesShowInWholeLinesInAPlaceOfOneHeight) {
    const int height = Place->height();
    ASSERT_GT(height, 0);
    const int line = Drive.Text->LineHeight();
    struct TCase {
        const char* Name;
        int Width;
        int Lost, Drive, Message; // sentences of each, 0: not shown
    };
    const TCase cases[] = {
        {"a short drive notice", 700, 0, 1, 0},
        {"the drive's fills the place", 700, 0, 6, 0},
        {"the drive's longer than the place", 700, 0, 30, 0},
        {"beside the message lines", 700, 0, 30, 4},
        {"all three", 700, 1, 30, 4},
        {"all three, narrow", 300, 1, 30, 4},
        {"all three, wide", 1400, 1, 2, 1},
        {"the message alone", 500, 0, 0, 12},
        {"a drive that does not answer", 500, 2, 0, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Window->resize(c.Width, 500);
        Place->SetNoticeText(Lost, c.Lost ? Sentences(c.Lost, "lost drive") : QString());
        Place->SetNoticeText(Drive, c.Drive ? Sentences(c.Drive) : QString());
        Place->SetNoticeText(Message, c.Message ? Sentences(c.Message, "message") : QString());
        Settle();
        EXPECT_EQ(Place->height(), height);
        ExpectWhole(c.Name);
        // The drive's notice gets the lines it needs first: the others keep
        // two each where the place has them (one for a notice of one
        // line), else one; the place's margins take the rest.
        if (c.Drive) {
            const int shown = (c.Lost ? 1 : 0) + 1 + (c.Message ? 1 : 0);
            const int lines = (Place->height() - shown * 2 * TNoticeArea::VMargin) / line;
            int others = 0;
            for (const TNoticeArea::TNotice* n : {&Lost, &Message})
                if (!n->Row->isHidden())
                    others += lines >= 2 * shown ? std::min(2, n->Text->LinesNeeded()) : 1;
            EXPECT_EQ(Drive.Text->LinesShown(), std::min(Drive.Text->LinesNeeded(), lines - others));
        }
    }
}

TEST_F(NoticeAreaTest, WhatANoticeGainedIsInSightWithoutScrolling) {
    const QString first = Sentences(12);
    Place->SetNoticeText(Drive, first);
    Place->SetNoticeText(Message, Sentences(3, "message"));
    Settle();
    EXPECT_EQ(Drive.Text->FirstLineShown(), 0) << "a new notice from its start";
    // A write the drive did not take is told below what was there: it is
    // in sight, whole, and the text before it is a scroll away.
    const QString added = QStringLiteral("BOX1 on COM1: Max Current was written again to 2.222 A, the value it held.");
    Place->SetNoticeText(Drive, first + "\n" + added);
    Settle();
    ExpectWhole("a paragraph added");
    EXPECT_TRUE(InSight(*Drive.Text, first.size() + 1));
    EXPECT_TRUE(InSight(*Drive.Text, first.size() + added.size()));
    EXPECT_GT(Drive.Text->FirstLineShown(), 0);
    // A count in the middle that changed: its paragraph.
    const QString middle = Sentences(2) + "\n" + Sentences(9, "link") + "\n" + added;
    Place->SetNoticeText(Drive, middle);
    Settle();
    const QString counted = Sentences(2) + "\n" + Sentences(9, "link").replace("number 5", "number 55") + "\n" + added;
    Place->SetNoticeText(Drive, counted);
    Settle();
    ExpectWhole("a count changed");
    EXPECT_EQ(Drive.Text->FirstCharacterShown(), Sentences(2).size() + 1) << "the paragraph from its start";
    // The width changes: the same line stays on top.
    Window->resize(450, 500);
    Settle();
    ExpectWhole("narrower");
    EXPECT_EQ(Drive.Text->FirstCharacterShown(), Sentences(2).size() + 1);
}

// A drive's notice tells one event a paragraph: the newest one is in
// sight at once, also when a paragraph above it changed with it (the
// doubling paragraph's words when the first answer of a write came that no
// request explains, along with the write's own line below it).
TEST_F(NoticeAreaTest, ADrivesNoticeShowsItsNewestEventWithoutScrolling) {
    Drive.Text->SetShowNewestParagraph(true);
    const QString doubling = Sentences(9, "link");
    Place->SetNoticeText(Drive, doubling);
    Settle();
    const QString written = QStringLiteral("BOX1 on COM1: the drive holds 1000, not the value written (2000).");
    struct TCase {
        const char* Name;
        QString Before, After;
        QString Newest; // the paragraph that must show first
    };
    const QString changed = QString(doubling).replace("number 2", "number 22");
    const QString nl = QStringLiteral("\n");
    const TCase cases[] = {
        {"the doubling paragraph changed with the write's line", doubling, changed + nl + written, written},
        {"a line below the others", doubling + nl + Sentences(4, "lost"),
         doubling + nl + Sentences(4, "lost") + nl + written, written},
        {"the doubling paragraph alone changed", doubling + nl + written, changed + nl + written, changed},
        {"a paragraph gone: what changed", Sentences(3, "lost") + nl + doubling + nl + written, doubling + nl + written,
         doubling},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Place->SetNoticeText(Drive, c.Before);
        Settle();
        Place->SetNoticeText(Drive, c.After);
        Settle();
        ExpectWhole(c.Name);
        const int at = static_cast<int>(c.After.indexOf(c.Newest));
        ASSERT_GE(at, 0);
        EXPECT_TRUE(InSight(*Drive.Text, at));
        EXPECT_TRUE(InSight(*Drive.Text, at + std::min<int>(static_cast<int>(c.Newest.size()) - 1, 60)));
    }
}

// Several notices of one kind (one per drive): each with its own close
// button and scroll bar, standing by their order; one taken away leaves the
// others as they were.
TEST_F(NoticeAreaTest, NoticesOfOneKindStandApartAndGoAlone) {
    const TNoticeArea::TNotice second = Place->AddNotice(QStringLiteral("Drive"), 3, true, 2);
    const TNoticeArea::TNotice first = Place->AddNotice(QStringLiteral("Drive"), 0, true, 1);
    ASSERT_NE(second.CloseBtn, first.CloseBtn);
    Place->SetNoticeText(second, Sentences(6, "second drive"));
    Place->SetNoticeText(first, Sentences(6, "first drive"));
    Place->SetNoticeText(Drive, QString());
    Settle();
    EXPECT_LT(first.Row->y(), second.Row->y()) << "by their order, not by when they came";
    EXPECT_GE(first.Text->LinesShown(), second.Text->LinesShown()) << "the first rank gets its lines first";
    for (const TNoticeArea::TNotice* n : {&first, &second}) {
        EXPECT_TRUE(n->CloseBtn->isVisible());
        EXPECT_TRUE(n->Text->verticalScrollBar()->isVisible());
    }
    // The second scrolled: the first stays where it was.
    second.Text->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    Settle();
    EXPECT_GT(second.Text->FirstLineShown(), 0);
    EXPECT_EQ(first.Text->FirstLineShown(), 0);
    // Their order changed: they stand anew.
    Place->SetOrder(first, 3, 3);
    Place->SetOrder(second, 1, 0);
    Settle();
    EXPECT_LT(second.Row->y(), first.Row->y());
    // One taken away: the other shows, with its own text.
    const QPointer<QWidget> gone = second.Row;
    Place->RemoveNotice(second);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Settle();
    EXPECT_TRUE(gone.isNull()) << "its widgets went";
    EXPECT_TRUE(first.Row->isVisible());
    EXPECT_EQ(first.Text->text(), Sentences(6, "first drive"));
    Place->RemoveNotice(first);
    Settle();
    EXPECT_EQ(Place->height(), Place->PlaceHeight());
}

TEST_F(NoticeAreaTest, TheUserScrollsByWholeLines) {
    Place->SetNoticeText(Drive, Sentences(20));
    Settle();
    QScrollBar& bar = *Drive.Text->verticalScrollBar();
    ASSERT_TRUE(bar.isVisible());
    const int line = Drive.Text->LineHeight();
    bar.triggerAction(QAbstractSlider::SliderSingleStepAdd);
    Settle();
    EXPECT_EQ(bar.value(), line);
    ExpectWhole("a step down");
    // Dragged to between two lines: to the nearer line's top.
    bar.setSliderDown(true);
    bar.setSliderPosition(3 * line + line / 3);
    bar.setSliderDown(false);
    Settle();
    EXPECT_EQ(bar.value(), 3 * line);
    ExpectWhole("dragged");
    // What the user scrolled to stays when the width changes.
    const int at = Drive.Text->FirstCharacterShown();
    Window->resize(900, 500);
    Settle();
    const int now = Drive.Text->FirstCharacterShown();
    EXPECT_LE(now, at);
    EXPECT_EQ(Drive.Text->LineOf(now), Drive.Text->LineOf(at));
    ExpectWhole("wider");
}

TEST_F(NoticeAreaTest, APlaceWithoutNoticesKeepsItsHeight) {
    const int height = Place->height();
    Place->SetNoticeText(Drive, Sentences(20));
    Settle();
    Place->HideNotice(Drive);
    Settle();
    EXPECT_FALSE(Place->AnyShown());
    EXPECT_EQ(Place->height(), height);
    EXPECT_EQ(Below->y(), height);
}

} // namespace
} // namespace vo
