#pragma once
// The items window of an oscilloscope service without its widgets: the rows
// of its list and the requests (add, remove, duplicate, edit properties) that
// wait for the window's turn at the service's provider. Items are held by
// name, so that a request whose items went away in the meantime only does
// what still can be done.
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/AnsiString.h"

namespace vo {

class TOsciService;

// One row of the items list: the item's name and its comment on one line
// (each line break a blank).
struct TOsciItemRow {
    MyAnsiString Name;
    MyAnsiString Comment;
};
std::vector<TOsciItemRow> OsciItemRows(const TOsciService& Service);

// A comment as lines (split at each CR, the LF after it dropped) and back
// (lines joined with CR LF).
std::vector<MyAnsiString> OsciCommentLines(const MyAnsiString& Comment);
MyAnsiString OsciCommentText(const std::vector<MyAnsiString>& Lines);

// The item that cannot be removed.
inline constexpr const char* OsciDefaultItemName = "Default";

enum TOsciItemsAction : std::uint8_t { arNone = 0,
                                       arAdd = 1,
                                       arRemove = 2,
                                       arDuplicate = 3,
                                       arEditProperties = 4 };

// What the name dialog shows and, after OK, what the user entered.
struct TOsciNameRequest {
    MyAnsiString Name = "Untitled";
    std::vector<MyAnsiString> CommentLines;
};

class TOsciItemsRequests {
public:
    // Shows the name dialog; false when the user cancels.
    using TAskName = std::function<bool(TOsciNameRequest& Request)>;

    void SetService(TOsciService* AService) noexcept { FOsciService = AService; }
    TOsciItemsAction ActionRequest() const noexcept { return FActionRequest; }
    bool Pending() const noexcept { return FActionRequest != arNone; }

    // Each records the request; the caller then asks for the turn.
    void Add();
    void Remove(std::vector<MyAnsiString> Names);
    void Duplicate(const MyAnsiString& Name);
    void EditProperties(const MyAnsiString& Name);
    void Cancel() noexcept;

    // In the turn: the work of the recorded request, inside an update bracket
    // of the provider; the request is cleared. False when none was recorded.
    bool Execute(const TAskName& AskName);

private:
    TOsciService* FOsciService = nullptr;
    TOsciItemsAction FActionRequest = arNone;
    std::vector<MyAnsiString> FItemsList;
    int FItemsCount = 0;
};

} // namespace vo
