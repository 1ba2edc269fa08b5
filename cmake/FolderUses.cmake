# The library folders depend one way. library/CMakeLists.txt declares the folders each
# folder may include from (kestrum_folder_uses); the configure step fails when the declared
# uses go round, and a test holds every #include "library/X/..." line to its folder's uses.

# kestrum_folder_uses(<folder> <used folder>...): the folders <folder> may include from.
function(kestrum_folder_uses f)
  set_property(GLOBAL APPEND PROPERTY KESTRUM_FOLDERS ${f})
  set_property(GLOBAL PROPERTY KESTRUM_USES_${f} ${ARGN})
endfunction()

# kestrum_folder_allows(<folder> <folder>...): includes <folder> still has that are not one
# of its uses; they take no part in the circle check.
function(kestrum_folder_allows f)
  set_property(GLOBAL PROPERTY KESTRUM_ALLOWS_${f} ${ARGN})
endfunction()

# kestrum_folder_circle(<out> <folder>...): with KESTRUM_USES_<folder> set for each folder,
# a circle of uses as text ("a -> b -> a"), or empty when there is none.
function(kestrum_folder_circle out)
  set(left ${ARGN})
  # Peel off every folder whose uses are all peeled already; what stays holds a circle.
  set(changed TRUE)
  while(changed)
    set(changed FALSE)
    set(next "")
    foreach(f ${left})
      set(ready TRUE)
      foreach(u ${KESTRUM_USES_${f}})
        if(u IN_LIST left)
          set(ready FALSE)
        endif()
      endforeach()
      if(ready)
        set(changed TRUE)
      else()
        list(APPEND next ${f})
      endif()
    endforeach()
    set(left ${next})
  endwhile()
  set(${out} "" PARENT_SCOPE)
  if(NOT left)
    return()
  endif()
  # Every folder that stays uses another that stays: walking such uses comes round.
  list(GET left 0 cur)
  set(path ${cur})
  while(TRUE)
    foreach(u ${KESTRUM_USES_${cur}})
      if(u IN_LIST left)
        set(cur ${u})
        break()
      endif()
    endforeach()
    list(FIND path ${cur} at)
    if(NOT at EQUAL -1)
      list(SUBLIST path ${at} -1 circle)
      list(APPEND circle ${cur})
      string(JOIN " -> " text ${circle})
      set(${out} "${text}" PARENT_SCOPE)
      return()
    endif()
    list(APPEND path ${cur})
  endwhile()
endfunction()

# kestrum_folder_uses_file(<file>): writes the declared uses where the test reads them, and
# stops the configure step on a circle.
function(kestrum_folder_uses_file file)
  get_property(folders GLOBAL PROPERTY KESTRUM_FOLDERS)
  set(text "set(KESTRUM_FOLDERS ${folders})\n")
  foreach(f ${folders})
    get_property(KESTRUM_USES_${f} GLOBAL PROPERTY KESTRUM_USES_${f})
    get_property(allows GLOBAL PROPERTY KESTRUM_ALLOWS_${f})
    string(APPEND text "set(KESTRUM_USES_${f} ${KESTRUM_USES_${f}})\nset(KESTRUM_ALLOWS_${f} ${allows})\n")
  endforeach()
  kestrum_folder_circle(circle ${folders})
  if(circle)
    message(FATAL_ERROR "library folders go round: ${circle}")
  endif()
  file(WRITE ${file} "${text}")
endfunction()
