/* The panorama string record, after the engine interface in the method
 * table. Its pointer name PStringAttr2 is declared with its forward
 * declaration (TitleRecords.i). */
%nodefaultctor tagStringAttr2;
typedef struct tagStringAttr2 {
  StringAttr metaStrAttr;
  UINT uStructTotalSize;
  CTitle360PlaneView planeView;
  PVOID pvData;
} StringAttr2;
