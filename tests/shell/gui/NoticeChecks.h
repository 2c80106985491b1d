#pragma once
// What holds of a notice shown in a project tree window: in the notices'
// place above the views, which is inside the window; its text in whole
// lines from its top, all of them or a scroll bar for the rest; its close
// button, when it has one, in sight in the place.
#include "shell/gui/ModApp.h"
#include "shell/gui/NoticeArea.h"

#include <QScrollBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <vector>

namespace vo::test {

// The drive's notice that stands first (the one of the drive the window
// works on); all null while none shows.
inline TNoticeArea::TNotice FirstDriveNotice(const TTreeAppForm& W) {
    const std::vector<TNoticeArea::TNotice> shown = W.DriveNotices();
    return shown.empty() ? TNoticeArea::TNotice{} : shown.front();
}

inline void ExpectNoticeInSight(TTreeAppForm& W, TNoticeText& Text, QToolButton* CloseBtn = nullptr) {
    ASSERT_NE(W.NoticeArea, nullptr);
    TNoticeArea& place = *W.NoticeArea;
    EXPECT_TRUE(place.isVisible());
    EXPECT_TRUE(place.isAncestorOf(&Text));
    EXPECT_TRUE(W.rect().contains(QRect(place.mapTo(&W, QPoint(0, 0)), place.size())));
    EXPECT_LE(place.mapTo(&W, QPoint(0, place.height())).y(), W.Panel->mapTo(&W, QPoint(0, 0)).y());
    EXPECT_FALSE(Text.visibleRegion().isEmpty());
    // Whole lines: none cut at the top, the height a number of them, all
    // of them or a scroll bar.
    const int line = Text.LineHeight();
    EXPECT_EQ(Text.FirstLineOffset(), 0);
    EXPECT_EQ(Text.viewport()->height() % line, 0) << Text.viewport()->height() << " for lines of " << line;
    EXPECT_EQ(Text.LinesShown() * line, Text.height());
    if (Text.LinesNeeded() > Text.LinesShown()) {
        EXPECT_TRUE(Text.verticalScrollBar()->isVisible());
    }
    const QRect text(Text.mapTo(&place, QPoint(0, 0)), Text.size());
    EXPECT_TRUE(place.rect().contains(text));
    if (CloseBtn) {
        EXPECT_TRUE(CloseBtn->isVisible());
        EXPECT_TRUE(place.rect().contains(QRect(CloseBtn->mapTo(&place, QPoint(0, 0)), CloseBtn->size())));
    }
}

} // namespace vo::test
