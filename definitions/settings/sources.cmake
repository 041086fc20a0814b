# Native sources of the adjustment and mask setting records, added to the
# shared definitions module.
set(VX_SETTINGS_SOURCES "")
