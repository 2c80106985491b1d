/*
 * Turns the user's list commands into work on the oscilloscope service in two steps. Add, Remove,
 * Duplicate and EditProperties only note an action and its item names, a newer request replacing
 * an older one. Execute later takes the note, clears it, looks the names up again and changes the
 * service inside an update bracket. The free functions convert comments between the stored text,
 * the lines of the dialog and the single line of a list row.
 */
#include "diagnostics/osItemReq.h"

#include "diagnostics/osOscMan.h"
#include "diagnostics/osOscSrv.h"
#include "kernel/CsServices.h"

namespace vo {

std::vector<TOsciItemRow> OsciItemRows(const TOsciService& Service) {
    std::vector<TOsciItemRow> rows;
    for (int i = 0; i < Service.GetClientsCount(); ++i) {
        const TOsciClient& c = Service.GetClient(i);
        // Each line break (CR LF, CR or LF) becomes one blank.
        const MyAnsiString& text = c.Comment();
        MyAnsiString comment;
        for (std::size_t k = 0; k < text.size(); ++k) {
            if (text[k] == '\r' || text[k] == '\n') {
                comment += ' ';
                // CR LF is one break, so the LF is skipped here: "a", CR, LF, "b" gives "a b" with
                // one blank.
                if (text[k] == '\r' && k + 1 < text.size() && text[k + 1] == '\n') ++k;
            } else
                comment += text[k];
        }
        rows.push_back({c.Name(), comment});
    }
    return rows;
}

// An empty comment gives no lines, not one empty line. A lone LF does not split and stays inside
// its line.
std::vector<MyAnsiString> OsciCommentLines(const MyAnsiString& Comment) {
    std::vector<MyAnsiString> lines;
    if (Comment.empty()) return lines;
    MyAnsiString line;
    for (std::size_t i = 0; i < Comment.size(); ++i) {
        if (Comment[i] == '\r') {
            lines.push_back(line);
            line.clear();
            if (i + 1 < Comment.size() && Comment[i + 1] == '\n') ++i;
        } else
            line += Comment[i];
    }
    // The last line is added even when empty, so a comment ending in CR LF keeps that ending when
    // OsciCommentText joins the lines again.
    lines.push_back(line);
    return lines;
}

MyAnsiString OsciCommentText(const std::vector<MyAnsiString>& Lines) {
    MyAnsiString text;
    for (std::size_t i = 0; i < Lines.size(); ++i) {
        if (i > 0) text += "\r\n";
        text += Lines[i];
    }
    return text;
}

void TOsciItemsRequests::Add() {
    FActionRequest = arAdd;
    // The count is a snapshot that Execute compares with the service's count then.
    FItemsCount = FOsciService ? FOsciService->GetClientsCount() : 0;
}

void TOsciItemsRequests::Remove(std::vector<MyAnsiString> Names) {
    FActionRequest = arRemove;
    FItemsList = std::move(Names);
}

void TOsciItemsRequests::Duplicate(const MyAnsiString& Name) {
    FActionRequest = arDuplicate;
    FItemsList = {Name};
}

void TOsciItemsRequests::EditProperties(const MyAnsiString& Name) {
    FActionRequest = arEditProperties;
    FItemsList = {Name};
}

void TOsciItemsRequests::Cancel() noexcept {
    FActionRequest = arNone;
    FItemsList.clear();
}

namespace {

// The provider's update bracket for the time of a list change.
class TUpdateBracket {
public:
    explicit TUpdateBracket(TServiceProvider& P) : FProvider(P) { FProvider.BeginUpdate(); }
    // Runs on each way out of the scope, a break or an exception included, so each BeginUpdate is
    // matched.
    ~TUpdateBracket() { FProvider.EndOfUpdate(); }
    TUpdateBracket(const TUpdateBracket&) = delete;
    TUpdateBracket& operator=(const TUpdateBracket&) = delete;

private:
    TServiceProvider& FProvider;
};

} // namespace

bool TOsciItemsRequests::Execute(const TAskName& AskName) {
    const TOsciItemsAction action = FActionRequest;
    const std::vector<MyAnsiString> items = std::move(FItemsList);
    // Cleared before the work starts, so an exception leaves no stale request and one recorded
    // while the dialog is open is not wiped afterwards.
    Cancel();
    if (action == arNone) return false;
    // A request without a service counts as handled, though nothing is done.
    if (!FOsciService) return true;
    TOsciService& s = *FOsciService;
    switch (action) {
    case arAdd: {
        // Another view added or removed an item before the turn came: the
        // user chose Add on a list that is no longer there.
        if (s.GetClientsCount() != FItemsCount) break;
        TOsciNameRequest request;
        if (!AskName(request)) break;
        // Opened after the dialog has closed, so the provider is not held in an update while the
        // user types.
        TUpdateBracket bracket(s.Provider());
        TOsciClient& item = s.AddClient(request.Name, &OsciManager().ActiveSettings(), false);
        // The index is looked up by the name the new item carries, which also holds if it differs
        // from the requested one.
        s.SetClientComment(OsciCommentText(request.CommentLines), s.GetClientIndex(item.Name()));
        break;
    }
    case arRemove: {
        TUpdateBracket bracket(s.Provider());
        for (const MyAnsiString& name : items) {
            if (name == OsciDefaultItemName) continue;
            // Looked up anew for each name, because a removal can shift the indexes; a name no
            // longer found gives a negative index and is passed over.
            const int i = s.GetClientIndex(name);
            if (i >= 0) s.RemoveClientAt(i);
        }
        break;
    }
    case arDuplicate: {
        const int i = items.empty() ? -1 : s.GetClientIndex(items.front());
        if (i < 0) break;
        TUpdateBracket bracket(s.Provider());
        s.DuplicateClient(s.GetClient(i));
        break;
    }
    case arEditProperties: {
        const int i = items.empty() ? -1 : s.GetClientIndex(items.front());
        if (i < 0) break;
        TOsciNameRequest request;
        request.Name = s.GetClient(i).Name();
        request.CommentLines = OsciCommentLines(s.GetClient(i).Comment());
        if (!AskName(request)) break;
        TUpdateBracket bracket(s.Provider());
        // Found again: the dialog may have taken a while.
        const int j = s.GetClientIndex(items.front());
        if (j < 0) break;
        s.SetClientName(request.Name, j);
        s.SetClientComment(OsciCommentText(request.CommentLines), j);
        break;
    }
    case arNone: break;
    }
    return true;
}

} // namespace vo
