#include "OneNoticeBox.h"

#include "framework/WinApp.h"

int COneNoticeBox::Show(UINT stringId, UINT type)
{
    if (m_open) {
        return 0;
    }
    m_open = true;
    const int answer = fw::AfxMessageBox(stringId, type);
    m_open = false;
    return answer;
}
