#pragma once
// The program's shared image list for a GUI test: built from data/ and
// installed into a test shell for the test's lifetime, so that forms show
// the pictures the program shows. Needs kernel_gui.
#include "kernel/gui/ProgramImages.h"
#include "kernel/gui/TreeViewModel.h"
#include "tests/support/DataDir.h"
#include "tests/support/TestShell.h"

#include <memory>

namespace vo::test {

class TProgramPictures {
public:
    explicit TProgramPictures(TestShell& AShell) : FShell(AShell) {
        InstallIconTheme();
        FList = CreateProgramImageList(ProgramPictureFolder(DataDir()));
        FShell.imageList = FList.get();
    }
    ~TProgramPictures() { FShell.imageList = nullptr; }
    TProgramPictures(const TProgramPictures&) = delete;
    TProgramPictures& operator=(const TProgramPictures&) = delete;

    TQtImageList& List() const { return *FList; }

private:
    TestShell& FShell;
    std::unique_ptr<TQtImageList> FList;
};

} // namespace vo::test
