// What a form keeps behind its widgets, for tests that drive it there: a
// form's model and the document a view lays out are its own, and only the
// form's verbs change them in the program.
#pragma once

namespace vo::test {

struct TFormPeer {
    template <class TForm>
    static auto& Model(TForm& Form) noexcept {
        return Form.FModel;
    }
    template <class TView>
    static auto& Document(TView& View) noexcept {
        return View.FDocument;
    }
};

} // namespace vo::test
