// The agent's analysis queue methods.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "OrlinAgent.h"
#include "OrlinConvert.h"
#include "OrlinLog.h"

bool OrlinAgent::AddToAnalyze(const wchar_t* path, const wchar_t* stereoType) {
  if (!m_pFaceRecog) return false;
  orlin::Utf8Text utf8(path);
  if (!utf8) return false;
  FR_AnalysisFile file;
  file.is_callback = false;
  if (!orlin::CopyToField(file.path, utf8.get()) || m_pFaceRecog->AddToAnalyze(file) < 0) {
    dprintf(L"[AddToAnalyze][Failed!] AddToAnalyze FilePath(%ls), StereoType(%ls).", path,
            stereoType ? stereoType : L"");
    return false;
  }
  return true;
}

bool OrlinAgent::StartAnalyze() {
  if (!m_pFaceRecog) return false;
  if (m_pFaceRecog->StartAnalyze() < 0) {
    dprintf("[StartAnalyze][Failed!] StartAnalyze.");
    return false;
  }
  return true;
}

bool OrlinAgent::AbortAnalyze() {
  if (!m_pFaceRecog) return false;
  if (m_pFaceRecog->AbortAnalyze() < 0) {
    dprintf("[AbortAnalyze] Failed!");
    return false;
  }
  return true;
}

bool OrlinAgent::ClearAnalyzeList() {
  if (!m_pFaceRecog) return false;
  if (m_pFaceRecog->ClearAnalyzeList() < 0) {
    dprintf("[ClearAnalyzeList][Failed!] ClearAnalyzeList.");
    return false;
  }
  return true;
}

int OrlinAgent::GetAnalyzeCount() {
  if (!m_pFaceRecog) return 0;
  int count = 0;
  if (m_pFaceRecog->GetAnalyzeCount(count) < 0 || count < 0) {
    dprintf("[GetAnalyzeCount][Failed!] GetAnalyzeCount.");
    return 0;
  }
  return count;
}

int OrlinAgent::GetAnalyzeProgress() {
  if (!m_pFaceRecog) return 0;
  int progress = 0;
  if (m_pFaceRecog->GetAnalyzeProgress(progress) < 0) {
    dprintf("[GetAnalyzeProgress][Failed!] GetAnalyzeProgress.");
    return 0;
  }
  return progress;
}

bool OrlinAgent::IsRunning() {
  if (!m_pFaceRecog) return false;
  bool running = false;
  if (m_pFaceRecog->IsRunning(running) < 0) {
    dprintf("[IsRunning][Failed!] IsRunning FilePath.");
    return false;
  }
  return running;
}

bool OrlinAgent::SetAnalyzePriority(int priority) {
  if (!m_pFaceRecog) return false;
  if (m_pFaceRecog->SetAnalyzePriority(priority) < 0) {
    dprintf("[SetAnalyzePriority][Failed!] SetAnalyzePriority Priority(%d).", priority);
    return false;
  }
  return true;
}

int OrlinAgent::GetAnalyzePriority() {
  if (!m_pFaceRecog) return 0;
  int priority = 0;
  if (m_pFaceRecog->GetAnalyzePriority(priority) < 0) {
    dprintf("[GetAnalyzePriority][Failed!] GetAnalyzePriority.");
    return 0;
  }
  return priority;
}

int OrlinAgent::QuerySyncQueueSize() {
  if (!m_pFaceRecog) return 0;
  int size = 0;
  if (m_pFaceRecog->QuerySyncQueueSize(size) < 0) {
    dprintf("[QuerySyncQueueSize][Failed!] QuerySyncQueueSize.");
    return 0;
  }
  return size;
}

// One pop of the engine's tag-writing queue: the smallest queued face's tag
// written into its photo. The engine drains that queue only through this
// pop, so an answer that left the engine alone would keep the names a
// script gives out of the photos for good. The answer is 1 whatever the pop
// gave; a failed pop (the queue empty, a statement failing) writes a debug
// line.
bool OrlinAgent::PopUpSyncQueue() {
  if (m_pFaceRecog && m_pFaceRecog->PopUpSyncQueue() < 0) dprintf("[PopUpSyncQueue][Failed!] PopUpSyncQueue.");
  return true;
}
