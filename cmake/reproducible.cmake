# What keeps a build from depending on when and where it ran, so that the
# same commit builds to the same bytes (scripts/release, tests/release):
# the Windows linker writes no link time into the PE header (it would write
# the clock's, or SOURCE_DATE_EPOCH's). A link option of every target, so
# that a build folder linked before relinks.
if(WIN32)
  add_link_options(LINKER:--no-insert-timestamp)
endif()
