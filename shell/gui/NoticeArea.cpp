/*
 * Shares a strip of fixed height among the notices that show and keeps each text at a line
 * boundary. SetNoticeText hands new text to the row's TNoticeText, shows or hides the row and
 * calls Arrange, which measures the shown texts, divides the lines and places the rows. A text
 * that changes size there comes back through its own resizeEvent, which scrolls to FAnchor again.
 * FEntries stays sorted by Order, and Arrange relies on that to stack the rows; callers hold
 * copies of the widget pointers, and Row identifies the entry.
 */
#include "shell/gui/NoticeArea.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStringList>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextOption>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>

namespace vo {

// ------------------------------------------------------------------ text

TNoticeText::TNoticeText(QWidget* Parent) : QTextEdit(Parent) {
    setReadOnly(true);
    setAcceptRichText(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setContentsMargins(0, 0, 0, 0);
    setViewportMargins(0, 0, 0, 0);
    // Without a document margin the first line starts at pixel 0, so line number times
    // LineHeight() is a valid scroll value, and LinesNeeded can divide the bare document height.
    document()->setDocumentMargin(0);
    // The notice's colour shows through.
    viewport()->setAutoFillBackground(false);
    // Where the user scrolls to (a wheel, the bar, a key) becomes the line
    // kept at the top; the bar's own moves when the text's length or width
    // changes do not.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] { FUserScrolls = true; });
    // The scroll bar emits actionTriggered before its value changes, so FUserScrolls is already
    // set when a user's move arrives here. FScrolling filters out the moves this class makes
    // itself.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (FScrolling || !FUserScrolls)
            return;
        FUserScrolls = false;
        SnapToLine();
        // Taken after the snap, so that the anchor belongs to the line that ended up at the top.
        FAnchor = FirstCharacterShown();
    });
}

void TNoticeText::setText(const QString& Text) {
    const QString old = toPlainText();
    // Equal text leaves the anchor and the user's scroll position alone.
    if (old == Text)
        return;
    // The comparison stops at the end of the shorter text, so the index can equal Text.size(); it
    // is limited before findBlock gets it.
    const auto differ = std::mismatch(old.begin(), old.end(), Text.begin(), Text.end());
    const int changed = static_cast<int>(differ.second - Text.begin());
    // Replacing the text moves the scroll bar, which must not pass for the user's scrolling.
    FScrolling = true;
    setPlainText(Text);
    FScrolling = false;
    if (FNewestParagraph) {
        // The last paragraph the text before did not hold: the newest event
        // (a paragraph whose counts or words changed with it comes before).
        const QStringList before = old.split(QChar('\n'));
        QTextBlock newest;
        // Later matches overwrite earlier ones. From "A\nB" to "A2\nB\nC" both "A2" and "C" are
        // new; "C" wins and the anchor becomes 5.
        for (QTextBlock b = document()->firstBlock(); b.isValid(); b = b.next())
            if (!b.text().isEmpty() && !before.contains(b.text()))
                newest = b;
        if (newest.isValid()) {
            FAnchor = newest.position();
            ShowAnchor();
            return;
        }
    }
    // What changed is shown from the start of its paragraph (a notice's
    // lines of one kind).
    QTextBlock block = document()->findBlock(std::min(changed, std::max(0, static_cast<int>(Text.size()) - 1)));
    // A paragraph added after the last one changes the text from the end of
    // that one on: what is new is the next.
    if (block.isValid() && changed >= block.position() + block.length() - 1 && block.next().isValid())
        block = block.next();
    // From "ab" to "ab\ncd" the first difference is 2, the end of the first block (position 0,
    // length 3 with its separator), so the anchor is 3, the start of "cd". An empty text gives 0.
    FAnchor = block.isValid() ? block.position() : 0;
    ShowAnchor();
}

void TNoticeText::ShowAnchor() {
    FScrolling = true;
    // The bar limits the value to its maximum, so a line near the end may stay below the top.
    // FAnchor is kept as it is and can still reach the top after a later resize.
    verticalScrollBar()->setValue(LineOf(FAnchor) * LineHeight());
    FScrolling = false;
}

void TNoticeText::SnapToLine() {
    const int line = LineHeight();
    QScrollBar& bar = *verticalScrollBar();
    // Half a line is added before the division to round to the nearest line: at line height 16, 39
    // goes to 32 and 40 to 48.
    const int snapped = std::min(bar.maximum(), (bar.value() + line / 2) / line * line);
    if (snapped != bar.value()) {
        FScrolling = true;
        bar.setValue(snapped);
        FScrolling = false;
    }
}

void TNoticeText::resizeEvent(QResizeEvent* Event) {
    // The base class wraps the text anew and may move the bar. The same character can then be on
    // another line, hence the call of ShowAnchor once the layout is done.
    FScrolling = true;
    QTextEdit::resizeEvent(Event);
    verticalScrollBar()->setSingleStep(LineHeight());
    FScrolling = false;
    ShowAnchor();
}

void TNoticeText::SetLinesShown(int Lines, int Width) {
    FLinesShown = std::max(1, Lines);
    resize(Width, FLinesShown * LineHeight());
}

int TNoticeText::LineHeight() const {
    // Asking for the block's box forces its layout, without which lineCount() could still be 0;
    // the box itself is not needed.
    const QTextBlock first = document()->firstBlock();
    (void)document()->documentLayout()->blockBoundingRect(first);
    const QTextLayout* l = first.layout();
    // Rounded up to whole pixels and never below 1, because callers divide by the result.
    if (l && l->lineCount() > 0)
        return std::max(1, static_cast<int>(std::ceil(l->lineAt(0).height())));
    return std::max(1, fontMetrics().lineSpacing());
}

int TNoticeText::LinesNeeded() const {
    // Laid out as the text lays itself out, at the width it has without a
    // scroll bar.
    const std::unique_ptr<QTextDocument> copy(document()->clone());
    // Working on a clone leaves the wrapping and scrolling of the shown document untouched.
    // width() is read as it stands, so the caller must set the width first.
    copy->setDefaultFont(font());
    copy->setTextWidth(std::max(1, width()));
    // Rounded rather than cut: 45.6 pixels at line height 16 give 2.85, which counts as 3 lines.
    return std::max(1, static_cast<int>(std::lround(copy->size().height() / LineHeight())));
}

int TNoticeText::LineTop(int Position) const {
    const QTextBlock at = document()->findBlock(Position);
    if (!at.isValid())
        return 0;
    const QRectF box = document()->documentLayout()->blockBoundingRect(at);
    const QTextLayout* l = at.layout();
    // Both the position looked up and line.y() are relative to the block, so the block's start is
    // subtracted and its top added.
    const QTextLine line = l ? l->lineForTextPosition(Position - at.position()) : QTextLine();
    return static_cast<int>(std::lround(box.top() + (line.isValid() ? line.y() : 0)));
}

int TNoticeText::LineOf(int Position) const { return LineTop(Position) / LineHeight(); }

int TNoticeText::FirstCharacterShown() const {
    const int top = verticalScrollBar()->value();
    // Half a pixel down lies inside the line instead of on the border with the one above. The
    // fuzzy hit takes the nearest character where none is hit exactly.
    const int at = document()->documentLayout()->hitTest(QPointF(0, top + 0.5), Qt::FuzzyHit);
    const QTextBlock block = document()->findBlock(std::max(0, at));
    if (!block.isValid() || !block.layout())
        return std::max(0, at);
    const QTextLine line = block.layout()->lineForTextPosition(std::max(0, at) - block.position());
    return block.position() + (line.isValid() ? line.textStart() : 0);
}

int TNoticeText::FirstLineShown() const { return LineOf(FirstCharacterShown()); }

// Negative when the top line is cut: a line top of 32 with the bar at 40 gives -8.
int TNoticeText::FirstLineOffset() const { return LineTop(FirstCharacterShown()) - verticalScrollBar()->value(); }

// ------------------------------------------------------------------ place

TNoticeArea::TNoticeArea(QWidget* Parent) : QWidget(Parent) {
    setObjectName("NoticeArea");
    setBackgroundRole(QPalette::Window);
}

TNoticeArea::TNotice TNoticeArea::AddNotice(const QString& Name, int Rank, bool Closable, int Order) {
    TEntry e{};
    e.Row = new QWidget(this);
    e.Row->setObjectName(Name);
    e.Row->setAutoFillBackground(true);
    e.Text = new TNoticeText(e.Row);
    e.Text->setObjectName(Name + QStringLiteral("Text"));
    e.CloseBtn = nullptr;
    if (Closable) {
        e.CloseBtn = new QToolButton(e.Row);
        e.CloseBtn->setObjectName(Name + QStringLiteral("CloseBtn"));
        e.CloseBtn->setAutoRaise(true);
        e.CloseBtn->setIcon(e.Row->style()->standardIcon(QStyle::SP_TitleBarCloseButton));
        e.CloseBtn->setToolTip(QStringLiteral("Close"));
        e.CloseBtn->setAccessibleName(QStringLiteral("Close"));
    }
    e.Rank = Rank;
    e.Order = Order;
    // Qt shows a child along with its parent unless it was hidden explicitly, so an empty row
    // would appear with the area.
    e.Row->hide();
    // upper_bound finds the place after equal orders: a second notice of order 2 goes below the
    // first.
    const auto at = std::upper_bound(FEntries.begin(), FEntries.end(), Order,
                                     [](int O, const TEntry& E) { return O < E.Order; });
    FEntries.insert(at, e);
    return {e.Row, e.Text, e.CloseBtn};
}

void TNoticeArea::RemoveNotice(const TNotice& Notice) {
    const auto at =
        std::find_if(FEntries.begin(), FEntries.end(), [&Notice](const TEntry& E) { return E.Row == Notice.Row; });
    if (at == FEntries.end())
        return;
    // The entry leaves the list before Arrange runs, so the row awaiting deletion gets no lines.
    // Text and button are its children and go with it.
    FEntries.erase(at);
    Notice.Row->hide();
    Notice.Row->deleteLater();
    Arrange();
}

void TNoticeArea::SetOrder(const TNotice& Notice, int Order, int Rank) {
    const auto at =
        std::find_if(FEntries.begin(), FEntries.end(), [&Notice](const TEntry& E) { return E.Row == Notice.Row; });
    if (at == FEntries.end() || (at->Order == Order && at->Rank == Rank))
        return;
    // Copied first, since erase invalidates the iterator; inserting anew keeps the list sorted.
    TEntry e = *at;
    FEntries.erase(at);
    e.Order = Order;
    e.Rank = Rank;
    const auto to = std::upper_bound(FEntries.begin(), FEntries.end(), Order,
                                     [](int O, const TEntry& E) { return O < E.Order; });
    FEntries.insert(to, e);
    Arrange();
}

void TNoticeArea::SetNoticeText(const TNotice& Notice, const QString& Text) {
    // Text and visibility come before Arrange, which measures the text and skips hidden rows.
    Notice.Text->setText(Text);
    Notice.Row->setVisible(!Text.isEmpty());
    Arrange();
}

void TNoticeArea::HideNotice(const TNotice& Notice) {
    Notice.Row->hide();
    Arrange();
}

bool TNoticeArea::AnyShown() const {
    // isHidden, not isVisible: a row inside a hidden area is never visible, yet it must count when
    // the caller decides whether to show the area.
    return std::any_of(FEntries.begin(), FEntries.end(), [](const TEntry& E) { return !E.Row->isHidden(); });
}

int TNoticeArea::PlaceHeight() const {
    // Hidden entries serve too, so the height does not depend on what shows. Line height 16 gives
    // 5 * 16 + 4 = 84.
    const int line = FEntries.empty() ? std::max(1, fontMetrics().lineSpacing()) : FEntries.front().Text->LineHeight();
    return Lines * line + 2 * VMargin;
}

void TNoticeArea::Arrange() {
    if (FArranging)
        return;
    // setFixedHeight can lead to resizeEvent and so back here; the flag ends that inner call.
    FArranging = true;
    const int height = PlaceHeight();
    if (minimumHeight() != height || maximumHeight() != height)
        setFixedHeight(height);
    std::vector<std::size_t> shown;
    for (std::size_t i = 0; i < FEntries.size(); ++i)
        if (!FEntries[i].Row->isHidden())
            shown.push_back(i);
    if (!shown.empty()) {
        const int line = FEntries.front().Text->LineHeight();
        const int width = this->width();
        // The close button is one line high, beside the text's first line.
        const int button = line;
        const int buttonWidth = line + 6;
        const auto textWidth = [&](const TEntry& E) {
            return std::max(1, width - 2 * Margin - (E.CloseBtn ? buttonWidth + Margin : 0));
        };
        const int n = static_cast<int>(shown.size());
        // A notice's own height: its margins.
        const int own = 2 * VMargin;
        // Height 84 and line height 16 give one notice 5 lines and two notices (84 - 8) / 16 = 4.
        // At least n keeps rest from going negative.
        const int all = std::max(n, (height - n * own) / line);
        std::vector<int> lines(shown.size(), 1), need(shown.size(), 1);
        for (std::size_t k = 0; k < shown.size(); ++k) {
            TEntry& e = FEntries[shown[k]];
            // LinesNeeded wraps at the current width, so the new one has to be set before it is
            // asked.
            e.Text->resize(textWidth(e), e.Text->height());
            need[k] = e.Text->LinesNeeded();
        }
        // By rank, then in the order they stand.
        std::vector<std::size_t> byRank(shown.size());
        std::iota(byRank.begin(), byRank.end(), std::size_t{0});
        // The sorted values are indexes into shown, not into FEntries.
        std::stable_sort(byRank.begin(), byRank.end(),
                         [&](std::size_t A, std::size_t B) { return FEntries[shown[A]].Rank < FEntries[shown[B]].Rank; });
        int rest = all - n;
        // Two lines for each that needs them where the place has them (one
        // line and a scroll bar beside it tell little), then by rank.
        if (rest >= n)
            for (std::size_t k = 0; k < shown.size(); ++k)
                if (need[k] > 1) {
                    ++lines[k];
                    --rest;
                }
        // With two notices, 4 lines and needs of 6 and 1, one line each leaves 2; the first goes
        // to 2 above and to 3 here, the second stays at 1.
        for (std::size_t k : byRank) {
            const int more = std::max(0, std::min(need[k] - lines[k], rest));
            lines[k] += more;
            rest -= more;
        }
        int y = 0;
        for (std::size_t k = 0; k < shown.size(); ++k) {
            TEntry& e = FEntries[shown[k]];
            const int h = lines[k] * line + own;
            e.Row->setGeometry(0, y, width, h);
            e.Text->move(Margin, VMargin);
            e.Text->SetLinesShown(lines[k], textWidth(e));
            if (e.CloseBtn) {
                e.CloseBtn->setGeometry(width - Margin - buttonWidth, VMargin, buttonWidth, button);
                e.CloseBtn->setIconSize(QSize(std::max(8, button - 4), std::max(8, button - 4)));
            }
            y += h;
        }
    }
    FArranging = false;
}

void TNoticeArea::resizeEvent(QResizeEvent* Event) {
    QWidget::resizeEvent(Event);
    Arrange();
}

void TNoticeArea::changeEvent(QEvent* Event) {
    QWidget::changeEvent(Event);
    // Another font changes the line height, and with it the height of the whole place.
    if (Event->type() == QEvent::FontChange)
        Arrange();
}

} // namespace vo
