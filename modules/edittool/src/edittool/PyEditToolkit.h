// The edit tool module's object: every tool of the module over one set of
// loaders. Constructing it loads the allocator and the four engine
// libraries (a missing one leaves its loader empty; construction never
// fails); Uninitialize gives everything back and closes them.
#pragma once

#include "edittool/BurstShotWrapper.h"
#include "edittool/CAFWrapper.h"
#include "edittool/CinemaGraphWrapper.h"
#include "edittool/CloneWrapper.h"
#include "edittool/FaceSwapWrapper.h"
#include "edittool/MHDR.h"
#include "edittool/PanoramaWrapper.h"
#include "edittool/SkinBeautifyWrapper.h"

class PyEditToolkit : public CAFWrapper,
                      public MHDR,
                      public FaceSwapWrapper,
                      public PanoramaWrapper,
                      public SkinBeautifyWrapper,
                      public BurstShotWrapper,
                      public CinemaGraphWrapper,
                      public CloneWrapper {
 public:
  PyEditToolkit();
  // Waits for the calls running on other threads, then releases as
  // Uninitialize does.
  ~PyEditToolkit();
  // Releases the tools' engine objects, then the fill and HDR tools, then
  // closes the libraries and the allocator; a failed step is printed and
  // the next one runs. S_OK; the busy answer E_FAIL, nothing released,
  // from a callable the object's own call or worker runs and while another
  // thread uninitialises or destroys the object. Calls running on other
  // threads are waited for.
  HRESULT Uninitialize();
#ifndef SWIG
  // Every loader looks below `strFolder` in place of the module's folder.
  explicit PyEditToolkit(const std::string& strFolder);
  PyEditToolkit(const PyEditToolkit&) = delete;
  PyEditToolkit& operator=(const PyEditToolkit&) = delete;
  // Whether the calling thread is in a script callable that the HDR worker
  // or one of the object's engines runs, or that a call of the object on
  // this thread runs: an engine or a call is in the middle of its work, and
  // neither it nor the object may go.
  bool InOwnCallable() const;

 private:
  void m_fnLoadAll();
  // The steps of Uninitialize.
  void m_fnRelease();
#endif
};
