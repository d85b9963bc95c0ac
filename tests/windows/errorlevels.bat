@echo off
rem Runs the program once for each exit code and tells the codes apart with
rem "if errorlevel", highest first, as the README's batch example does, and
rem tells a negative code apart first.
rem Usage: errorlevels.bat PROGRAM, in a directory that holds new.txt (newer)
rem and old.txt and readonly.txt (older, readonly.txt read-only).
set program=%1
call :classify copied new.txt old.txt
call :classify notnewer new.txt old.txt
call :classify nodirectory new.txt missing\old.txt
call :classify nosource absent.txt old.txt
call :classify cannotwrite new.txt readonly.txt
call :classify usage
rem A run that ends with a negative code, as a crash (0xC0000005) or an
rem interrupted run (0xC000013A) does, is none of the program's codes.
set program=cmd /c exit -1073741510
call :classify interrupted
exit /b 0

:classify
%program% %2 %3 > nul
rem "if errorlevel N" holds for N and above: a negative code passes none.
if %errorlevel% lss 0 goto beyond
if errorlevel 100 goto beyond
if errorlevel 99 goto usage
if errorlevel 5 goto beyond
if errorlevel 4 goto cannotwrite
if errorlevel 3 goto nosource
if errorlevel 2 goto nodirectory
if errorlevel 1 goto notnewer
echo %1: copied
exit /b 0
:notnewer
echo %1: notnewer
exit /b 0
:nodirectory
echo %1: nodirectory
exit /b 0
:nosource
echo %1: nosource
exit /b 0
:cannotwrite
echo %1: cannotwrite
exit /b 0
:usage
echo %1: usage
exit /b 0
:beyond
echo %1: unexpected code
exit /b 0
