#pragma once
// The script class "FileDialog": the program's own open (type 0) or save
// (type 1) file dialog for a script. Other types: "invalid FileDialog type".
//
// Methods (arguments popped in this order; a script pushes them in reverse):
//   0 "Execute"  -> 1 when the user chose a file, 0 when cancelled
//   1 "Clear"       empties filter, default extension and file name (not the title)
//   2 "SetFileName" name     3 "GetFileName" -> the chosen (or preset) name
//   4 "AddFilter"   description, mask ("desc|mask" pairs joined with "|")
//   5 "SetDefExt"   extension (appended to names typed without one)
//   6 "SetTitle"    title
// File names are stored names ("\" separators); the dialog shows real paths.
#include <QFileDialog>
#include <QPointer>

#include <memory>

#include "platform/AnsiString.h"
#include "storagelib/SL20Cla.h"


namespace vo {

class TFileDlgScriptObject {
public:
    // Type 0 open, 1 save.
    explicit TFileDlgScriptObject(int Type);
    ~TFileDlgScriptObject();
    TFileDlgScriptObject(const TFileDlgScriptObject&) = delete;
    TFileDlgScriptObject& operator=(const TFileDlgScriptObject&) = delete;

    void Execute(int32_t Id, TContextInterface& Ctx);
    bool ExecuteDialog();

    QFileDialog* Dialog() const noexcept { return FDialog.data(); }
    const MyAnsiString& Filter() const noexcept { return FFilter; }
    const MyAnsiString& Title() const noexcept { return FTitle; }
    const MyAnsiString& FileName() const noexcept { return FFileName; }
    const MyAnsiString& DefExt() const noexcept { return FDefExt; }

private:
    int FType;
    QPointer<QFileDialog> FDialog;
    MyAnsiString FFilter;
    MyAnsiString FDefExt;
    MyAnsiString FTitle;
    MyAnsiString FFileName;
};

class TFileDlgScriptClass final : public TNativeScriptClass<TFileDlgScriptObject> {
public:
    TFileDlgScriptClass() : TNativeScriptClass("FileDialog") {}
    MyAnsiString GetMethodName(int32_t Id) override;

protected:
    std::unique_ptr<TFileDlgScriptObject> NewObject(TContextInterface& Ctx) override;
    void Execute(TFileDlgScriptObject& Obj, int32_t Id, TContextInterface& Ctx) override { Obj.Execute(Id, Ctx); }
};

TFileDlgScriptClass& FileDlgScriptClass();

} // namespace vo
