#pragma once

#include "framework/Form.h"
#include "framework/StdCtrls.h"

namespace installer {

// The licence-agreement window: the agreement's text and a button that
// closes the window.
class TfrmUseXY : public framework::TForm {
public:
    TfrmUseXY();

    framework::TMemo& mmo1;    // the agreement
    framework::TImage& img1;   // picture beneath the text
    framework::TButton& btn1;  // "确定"

private:
    void btn1Click();
};

}  // namespace installer
