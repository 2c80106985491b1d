#pragma once
// The place of the notices above a project tree window's views
// (TNoticeArea): of one height whatever its notices say, so that a notice
// that comes, grows or goes never moves the controls of the view below it.
// Its notices stand one below the other, each shown in whole lines of text
// (TNoticeText: it scrolls by lines, never shows part of one) with its own
// scroll bar when it holds more lines than it is given, and its close
// button beside the text, in sight however far the text is scrolled. The
// lines of the place go first to the notice that ranks first (the one
// about the drive being worked on); each other notice keeps two where the
// place has them, one at least.
// A notice whose text changes shows the first line that changed: what
// came new is in sight without scrolling. A notice whose paragraphs each
// tell an event of their own (a drive's) shows the last paragraph that is
// new instead: the newest event, whatever other paragraph changed with it.
#include <QTextEdit>
#include <QString>
#include <QWidget>

#include <vector>

class QToolButton;

namespace vo {

// A notice's text: plain, selectable (a name may be copied from it),
// scrolled by whole lines.
class TNoticeText : public QTextEdit {
public:
    explicit TNoticeText(QWidget* Parent);

    QString text() const { return toPlainText(); }
    // The text, and the first line that differs from the text before it
    // scrolled to the top (the start when it is shorter than its place);
    // with ShowNewestParagraph the start of the last paragraph that the text
    // before it did not hold (the first line that differs when none is new).
    void setText(const QString& Text);
    void SetShowNewestParagraph(bool On) { FNewestParagraph = On; }
    // The height of one line of text (pixels).
    int LineHeight() const;
    // The lines Text takes at the text's width with no scroll bar beside it.
    int LinesNeeded() const;
    // The first line in sight (0: the text's first) and the character at
    // its start.
    int FirstLineShown() const;
    int FirstCharacterShown() const;
    // Pixels between the text's top edge and the top of the first line in
    // sight (0: no line is cut at the top).
    int FirstLineOffset() const;
    // Makes the text Lines lines high, Width wide.
    void SetLinesShown(int Lines, int Width);
    // The lines in sight at once.
    int LinesShown() const { return FLinesShown; }
    // The line at which character Position stands (0: the first), and its
    // top in the text (pixels).
    int LineOf(int Position) const;
    int LineTop(int Position) const;

protected:
    void resizeEvent(QResizeEvent* Event) override;

private:
    // Scrolls the line that holds FAnchor to the top (as far as the text
    // scrolls).
    void ShowAnchor();
    // The scroll bar at the top of a line: the one nearest to where it was
    // dragged.
    void SnapToLine();

    // The character whose line stays at the top when the text's width
    // changes: the start of what changed last, or of the line the user
    // scrolled to.
    int FAnchor = 0;
    bool FScrolling = false; // the program scrolls, not the user
    bool FUserScrolls = false; // the user moved the scroll bar
    bool FNewestParagraph = false;
    int FLinesShown = 1;
};

class TNoticeArea : public QWidget {
public:
    // Lines of text the place holds when one notice shows; each further
    // notice takes its margins from them.
    static constexpr int Lines = 5;
    // Margins around a notice's text: beside it, and above and below it.
    static constexpr int Margin = 4;
    static constexpr int VMargin = 2;

    explicit TNoticeArea(QWidget* Parent);

    // A notice, hidden until its text is set. Rank: the notices with the
    // lower rank get their lines first. Closable: with a close button
    // (the caller connects it), made with Name + "CloseBtn". Order: the
    // notices stand by it, one added later below those of the same order.
    struct TNotice {
        QWidget* Row = nullptr; // the coloured frame of text and button
        TNoticeText* Text = nullptr;
        QToolButton* CloseBtn = nullptr;
    };
    TNotice AddNotice(const QString& Name, int Rank, bool Closable, int Order = 0);
    // Takes a notice away for good (its widgets go once control is back in
    // the event loop: its own close button may be what asked).
    void RemoveNotice(const TNotice& Notice);
    // A notice's new order and rank (the notices stand anew).
    void SetOrder(const TNotice& Notice, int Order, int Rank);
    // Sets a notice's text and shows it, or hides it when Text is empty.
    void SetNoticeText(const TNotice& Notice, const QString& Text);
    // Hides a notice (its text stays).
    void HideNotice(const TNotice& Notice);
    // Whether a notice shows.
    bool AnyShown() const;
    // The height the place keeps (pixels), from the notices' font.
    int PlaceHeight() const;
    // Gives the notices their lines anew (after a change of their texts,
    // the place's width or the font).
    void Arrange();

protected:
    void resizeEvent(QResizeEvent* Event) override;
    void changeEvent(QEvent* Event) override;

private:
    struct TEntry {
        QWidget* Row;
        TNoticeText* Text;
        QToolButton* CloseBtn;
        int Rank;
        int Order;
    };
    std::vector<TEntry> FEntries; // in the order they stand
    bool FArranging = false;
};

} // namespace vo
