/* The panorama string record, after the engine interface in the method
 * table. */
%nodefaultctor tagStringAttr2;
typedef struct tagStringAttr2 {
  StringAttr metaStrAttr;
  UINT uStructTotalSize;
  CTitle360PlaneView planeView;
  PVOID pvData;
} StringAttr2, *PStringAttr2;
