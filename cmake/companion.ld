/* The stub's resource-only companion (cmake/stub_windows.cmake): one .rsrc
   section and nothing else. The export directory, the empty import table and
   the code section that GNU ld adds to every DLL are discarded. */
SECTIONS
{
  .rsrc __image_base__ + __section_alignment__ : { *(.rsrc) *(SORT(.rsrc$*)) }
  /DISCARD/ : { *(*) }
}
