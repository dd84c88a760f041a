<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>CKXScannerQTModuleBase</name>
    <message>
        <source>Default settings</source>
        <translation>默认设置</translation>
    </message>
    <message>
        <source>Last used settings</source>
        <translation>上次使用的设置</translation>
    </message>
    <message>
        <source>Attention!</source>
        <translation>注意！</translation>
    </message>
    <message>
        <source>Power cycle the scanner and click OK.</source>
        <translation>请关闭扫描仪电源后重新打开，然后单击“确定”。</translation>
    </message>
    <message>
        <source>This will change WIA driver behaviour. Do you want to continue?</source>
        <translation>这将更改 WIA 驱动程序的行为。是否继续？</translation>
    </message>
</context>
<context>
    <name>DriversConfig</name>
    <message>
        <source>Form</source>
        <translation>窗体</translation>
    </message>
    <message>
        <source>General</source>
        <translation>常规</translation>
    </message>
    <message>
        <source>Lock settings</source>
        <translation>锁定设置</translation>
    </message>
    <message>
        <source>Select to prevent the interface options from being changed by a user.</source>
        <translation>选中此项可防止用户更改界面选项。</translation>
    </message>
    <message>
        <source>Default preset:</source>
        <translation>默认预设：</translation>
    </message>
    <message>
        <source>Select a default preset for the TWAIN interface.</source>
        <translation>为 TWAIN 界面选择默认预设。</translation>
    </message>
    <message>
        <source>TWAIN driver</source>
        <translation>TWAIN 驱动程序</translation>
    </message>
    <message>
        <source>Auto transfer</source>
        <translation>自动传输</translation>
    </message>
    <message>
        <source>Scanning and transfer starts when the scanner detects media.</source>
        <translation>扫描仪检测到文档时即开始扫描和传输。</translation>
    </message>
    <message>
        <source>Auto close on transfer</source>
        <translation>传输后自动关闭</translation>
    </message>
    <message>
        <source>The interface closes automatically when scanning is complete.</source>
        <translation>扫描完成后界面将自动关闭。</translation>
    </message>
    <message>
        <source>Force UI-less</source>
        <translation>强制无界面模式</translation>
    </message>
    <message>
        <source>For use with applications that do not normally support UI-less mode.</source>
        <translation>适用于通常不支持无界面模式的应用程序。</translation>
    </message>
    <message>
        <source>Preset overrides capabilities</source>
        <translation>预设优先于功能设置</translation>
    </message>
    <message>
        <source>The default preset will override any changes made by the calling application.</source>
        <translation>默认预设将覆盖调用应用程序所做的任何更改。</translation>
    </message>
    <message>
        <source>Fail open if scanner not present</source>
        <translation>扫描仪不存在时无法打开</translation>
    </message>
    <message>
        <source>Prevents the driver from opening if the scanner is not connected.</source>
        <translation>扫描仪未连接时，禁止打开驱动程序。</translation>
    </message>
    <message>
        <source>Enable user compression</source>
        <translation>启用用户压缩</translation>
    </message>
    <message>
        <source>Allows the user to specify the type of compression used.</source>
        <translation>允许用户指定所用的压缩类型。</translation>
    </message>
    <message>
        <source>Remember compression</source>
        <translation>记住压缩设置</translation>
    </message>
    <message>
        <source>Compression settings will be saved and loaded from presets and last used settings.</source>
        <translation>压缩设置将随预设和上次使用的设置一起保存和加载。</translation>
    </message>
    <message>
        <source>Suppress TWCC_CAPSEQERROR</source>
        <translation>屏蔽 TWCC_CAPSEQERROR</translation>
    </message>
    <message>
        <source>Return default value if there is a TWCC_CAPSEQERROR error</source>
        <translation>发生 TWCC_CAPSEQERROR 错误时返回默认值</translation>
    </message>
    <message>
        <source>Make TWAIN topmost UI</source>
        <translation>TWAIN 界面始终置顶</translation>
    </message>
    <message>
        <source>Always show the TWAIN interface in front of all other open windows. </source>
        <translation>始终将 TWAIN 界面显示在所有其他打开的窗口前面。 </translation>
    </message>
    <message>
        <source>WIA driver</source>
        <translation>WIA 驱动程序</translation>
    </message>
    <message>
        <source>Use default WIA UI</source>
        <translation>使用默认 WIA 界面</translation>
    </message>
    <message>
        <source>Use the Microsoft WIA interface instead of the scanner&apos;s custom interface.</source>
        <translation>使用 Microsoft WIA 界面，而不使用扫描仪的自定义界面。</translation>
    </message>
    <message>
        <source>Emulate WIA 1.0</source>
        <translation>模拟 WIA 1.0</translation>
    </message>
    <message>
        <source>Select to display the scanner&apos;s custom interface in WIA 1.0 applications.</source>
        <translation>选中此项可在 WIA 1.0 应用程序中显示扫描仪的自定义界面。</translation>
    </message>
</context>
<context>
    <name>Global</name>
    <message>
        <source>Device settings</source>
        <translation>设备设置</translation>
    </message>
    <message>
        <source>Driver settings</source>
        <translation>驱动程序设置</translation>
    </message>
    <message>
        <source>Application settings</source>
        <translation>应用程序设置</translation>
    </message>
</context>
<context>
    <name>KXScannerQTModuleConfigPanel</name>
    <message>
        <source>Properties</source>
        <translation>属性</translation>
    </message>
    <message>
        <source>This option can only be changed when the scanner properties windows are opened from the Windows Control Panel.</source>
        <translation>只有从 Windows 控制面板打开扫描仪属性窗口时，才能更改此选项。</translation>
    </message>
    <message>
        <source>You need administrative privileges to change this setting.</source>
        <translation>您需要管理员权限才能更改此设置。</translation>
    </message>
</context>
</TS>
