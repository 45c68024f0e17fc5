#pragma once

#include "crashreport/dialogs/ECrashDialog.h"
#include "crashreport/dialogs/EDialogSession.h"
#include "crashreport/dialogs/EListView.h"

#include <memory>

namespace crashreport {

// The six pages of the detailed dialog's tab control, in tab order.
enum class TDetailPageKind : int { General, CallStack, Modules, Processes, Assembler, CPU };

// Control ids of every page template.
enum TDetailPageControl : int { dpTitle = 102, dpContent = 103 };

// One page: a title and a rich edit with a report text, or a tree list of
// the call stack, the modules or the processes. It lives while its tab is
// selected, as a child dialog of the tab control.
class TDetailPage : public TCrashDialog {
public:
    // `fonts` and `background` (null outside the coloured style) belong to
    // the detailed dialog and outlive the page.
    TDetailPage(TCrashDialogSession& session, TDetailPageKind kind, const TDialogFonts& fonts, HBRUSH background);
    ~TDetailPage() override;

    // Creates the page on `tabControl`; false when it could not be created.
    bool Create(HWND tabControl);
    // Fits the page into the tab control's display area.
    void Fit(HWND tabControl);

    TDetailPageKind Kind() const { return kind_; }
    // The tree list of a list page; nullptr on a text page.
    const TListViewItems* Items() const { return items_.get(); }

protected:
    INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Initialize();
    void FillText();
    void FillList();
    void AddCallStackRows();
    void AddModuleRows();
    void AddProcessRows();
    void OnListNotify(const NMHDR& header);
    void SaveColumns() const;

    TCrashDialogSession& session_;
    const TDetailPageKind kind_;
    const TDialogFonts& dialogFonts_;
    HBRUSH background_;
    std::unique_ptr<TListViewItems> items_;
};

}  // namespace crashreport
