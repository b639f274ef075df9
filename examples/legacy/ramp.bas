// Legacy dialect: a task blinks output 1 while the main program ramps
// motor 1 up in five steps and reports the speed.
var i long
var j long
var speed double

task blink
for j = 1 to 10
output 1, 1
waitms 200
output 1, 0
waitms 200
next
end

main:
start blink
speed = 0.0
for i = 1 to 5 step 1
speed = speed + 20.5
motor 1, speed
if speed > 50
print speed
else
print 0
end
waitms 500
next
motor 1, 0
stop blink
end
