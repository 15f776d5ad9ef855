/*
 * Holds an abort flag and an optional callback that IsAborted asks only while the flag is clear.
 */
#include "export/XpegAbortCommon.h"

namespace XPegVideoFile {

AbortCallback CXpegAbortCommon::SetAbortCallback(AbortCallback callback, void* context)
{
    m_callback = callback;
    m_context = context;
    return callback;
}

bool CXpegAbortCommon::IsAborted()
{
    if (m_aborted.load() != 0 || m_callback == nullptr)
        return m_aborted.load() != 0;
    const bool aborted = m_callback(m_context) != 0;
    SetAborted(aborted);
    return aborted;
}

} // namespace XPegVideoFile
