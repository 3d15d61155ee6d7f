/*
 * A flag held for the length of the modal call turns nested requests away.
 */
#include "OneNoticeBox.h"

#include "framework/WinApp.h"

int COneNoticeBox::Show(UINT stringId, UINT type)
{
    return Show([&] { return fw::AfxMessageBox(stringId, type); });
}

int COneNoticeBox::Show(const std::function<int()>& box)
{
    if (m_open) {
        return 0;
    }
    m_open = true;
    // The destructor clears the flag even when box throws.
    struct Closed {
        bool& open;
        ~Closed() { open = false; }
    } closed{m_open};
    return box();
}
