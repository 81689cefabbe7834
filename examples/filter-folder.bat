@echo off
rem Filters every .txt of this folder into the folder out, keeping the names,
rem and names every file that failed; the status is 1 if any did.  furioff.exe
rem must be on PATH or in this folder.
if not exist out mkdir out
set failed=0
for %%f in (*.txt) do call :filter "%%f"
exit /b %failed%

:filter
furioff %1 > "out\%~nx1"
if errorlevel 1 (
  echo failed: %~1
  set failed=1
)
exit /b 0
