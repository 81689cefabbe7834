@echo off
rem Filters every .txt of this folder into the folder out, keeping the names,
rem and names every file that failed; the status is 1 if any did.  furioff.exe
rem must be on PATH or in this folder.  The names are used as the loop gives
rem them, never passed through call, which would expand a percent sign or a
rem caret in them again.  README.txt and LICENSE.txt, which come with
rem furioff, are left alone.
setlocal DisableDelayedExpansion
if not exist out mkdir out
set failed=0
for %%f in (*.txt) do (
  if /i not "%%~nxf"=="README.txt" if /i not "%%~nxf"=="LICENSE.txt" (
    furioff "%%f" > "out\%%~nxf"
    if errorlevel 1 (
      echo failed: %%f
      set failed=1
    )
  )
)
exit /b %failed%
